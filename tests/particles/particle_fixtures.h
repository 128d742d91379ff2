// The bytes of a file of the particle tests' data folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"

namespace velt::test {

inline std::string Fixture(const std::string& name) {
    std::string b;
    EXPECT_TRUE(ReadFileBytes(std::filesystem::path(VELT_TEST_DATA) / name, b)) << name;
    return b;
}

}  // namespace velt::test
