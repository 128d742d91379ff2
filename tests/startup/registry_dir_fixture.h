// A fresh temporary directory per test with the registry file inside it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace velt {

class TRegistryDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = std::filesystem::temp_directory_path() /
               ("velt_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
        ::setenv("VELTRANO_REGISTRY", (FDir / "registry.reg").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VELTRANO_REGISTRY");
        std::filesystem::remove_all(FDir);
    }
    std::filesystem::path FDir;
};

}  // namespace velt
