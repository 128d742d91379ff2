"""python -m veltrano [--version]: the package's version and where it lives."""
import sys

import veltrano


def main(argv):
    if argv in ([], ["--version"]):
        print(f"veltrano {veltrano.__version__}")
        if not argv:
            print(f"package: {veltrano.__path__[0]}")
            print("help: python3 -c 'import veltrano; help(veltrano)'")
        return 0
    print("usage: python -m veltrano [--version]", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
