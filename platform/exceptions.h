// Exception classes of the platform; nothing else escapes a public operation.
#pragma once

#include <stdexcept>
#include <string>

namespace velt {

// Base of every exception the system raises on purpose; carries a message only.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text could not be converted (not a number, bad date, wrong class in Assign, ...).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file could not be opened, read or written.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace velt
