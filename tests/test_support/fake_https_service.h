#pragma once
// The fake HTTPS service (fake_https_process.h) started once for a test suite.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "test_support/fake_https_process.h"
#include "test_support/scratch_dir.h"

namespace trevalune::testing {

// A test fixture on `Base` with one fake service for its whole suite (in a scratch folder of its
// own, serving the files of content_dir() by path), its request log emptied before each test.
template <typename Base = ::testing::Test>
class WithFakeHttpsService : public Base {
protected:
    static void SetUpTestSuite() {
        s_scratch = std::make_unique<ScratchDir>();
        std::filesystem::create_directories(content_dir());
        s_fake = std::make_unique<FakeHttpsService>(s_scratch->path() / "fake", content_dir());
    }
    static void TearDownTestSuite() {
        s_fake.reset();
        s_scratch.reset();
    }
    void SetUp() override {
        Base::SetUp();
        s_fake->forget_requests();
    }
    static FakeHttpsService& fake() { return *s_fake; }
    static std::filesystem::path content_dir() { return s_scratch->path() / "content"; }

private:
    static inline std::unique_ptr<ScratchDir> s_scratch;
    static inline std::unique_ptr<FakeHttpsService> s_fake;
};

}  // namespace trevalune::testing
