#pragma once
// The updater against the fake release host: a key pair made for the test (its public half set as
// the test build's release key), files served from the fake's content folder, and the runtime
// root of the app fixture.

#include <sodium.h>

#include <array>
#include <filesystem>
#include <string>

#include "test_support/app_fixture.h"
#include "test_support/fake_https_service.h"
#include "test_support/files.h"

namespace trevalune::testing {

class UpdaterTest : public WithFakeHttpsService<AppTest> {
protected:
    UpdaterTest() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(m_public.data(), m_secret.data());
        std::array<char, 65> hex{};
        sodium_bin2hex(hex.data(), hex.size(), m_public.data(), m_public.size());
        m_key_env.emplace("CORVENTIS_TREVALUNE_TEST_RELEASE_KEY", std::string(hex.data()));
    }

    // Base64 of the detached signature of `message` with the test's key.
    std::string sign(std::string_view message) const {
        std::array<unsigned char, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), m_secret.data());
        std::array<char, 89> text{};
        sodium_bin2base64(text.data(), text.size(), signature.data(), signature.size(), sodium_base64_VARIANT_ORIGINAL);
        return text.data();
    }

    // Serves `bytes` at https://releases.corventis.io/{path}, and returns that URL.
    std::string serve(const std::string& path, std::string_view bytes) const {
        write_file(content_dir() / path, bytes);
        return "https://releases.corventis.io/" + path;
    }

    static std::string sha256_of(std::string_view bytes) {
        std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
        crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        std::array<char, 65> hex{};
        sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
        return hex.data();
    }

    std::filesystem::path updates_dir() const { return scratch / "rt" / "updates"; }

private:
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> m_public{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> m_secret{};
    std::optional<ScopedEnv> m_key_env;
};

}  // namespace trevalune::testing
