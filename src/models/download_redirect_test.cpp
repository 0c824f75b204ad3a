/*
 * Serves a body over TLS on loopback with a certificate written for the test, alongside a plain
 * HTTP server with the same body. It checks that a download following a redirect within https
 * lands, and that one sent to the plain server fails without that server ever being asked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "models/download.h"
#include "testing/files.h"
#include "testing/loopback_server.h"
#include "testing/temp_home.h"
#include "testing/tls_cert.h"

namespace talvor::models {
namespace {

// A download that starts on https follows redirects only to https: a hop to plain http would
// hand the model to anyone who can change it on the way.
class DownloadRedirect : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = talvor::testing::TempHome() + "/Models";
    // Its certificate is passed as ca_file, so the download trusts this server in place of the
    // system's store.
    cert_ = talvor::testing::WriteLoopbackCert(talvor::testing::TempHome());
    tls_ = std::make_unique<httplib::SSLServer>(cert_.cert_file.c_str(), cert_.key_file.c_str());
    ASSERT_TRUE(tls_->is_valid());

    plain_.routes().Get("/model.bin", [this](const httplib::Request&, httplib::Response& res) {
      // Counted so the refusal is shown to happen before any request reaches the plain server.
      ++plain_gets_;
      res.set_content(kBody, "application/octet-stream");
    });
    ASSERT_TRUE(plain_.Start());

    tls_->Get("/model.bin", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kBody, "application/octet-stream");
    });
    tls_->Get("/to-https", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/model.bin");
    });
    tls_->Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(plain_.URL("/model.bin"));
    });
    // Binds a free port chosen by the system, then listens on a thread of its own.
    tls_port_ = tls_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(tls_port_, 0);
    tls_thread_ = std::thread([this] { tls_->listen_after_bind(); });
  }

  void TearDown() override {
    // Joinable only when SetUp got that far; stop() lets listen_after_bind return so the join
    // ends.
    if (tls_thread_.joinable()) {
      tls_->stop();
      tls_thread_.join();
    }
  }

  base::Error Download(const std::string& path) {
    Definition def = *Lookup("medium");
    def.download_url = "https://127.0.0.1:" + std::to_string(tls_port_) + path;
    // Set to 0 so that the eleven-byte body passes the size check.
    def.approx_bytes = 0;
    DownloadOptions options;
    options.console = nullptr;
    options.ca_file = cert_.cert_file;
    return DownloadDefinitionWithProgress(def, dir_, nullptr, options);
  }

  static constexpr const char* kBody = "model bytes";
  std::string dir_;
  talvor::testing::LoopbackCert cert_;
  std::unique_ptr<httplib::SSLServer> tls_;
  int tls_port_ = 0;
  std::thread tls_thread_;
  talvor::testing::LoopbackServer plain_;
  std::atomic<int> plain_gets_{0};
};

TEST_F(DownloadRedirect, HttpsToHttpsIsFollowed) {
  base::Error err = Download("/to-https");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(talvor::testing::ReadAll(dir_ + "/ggml-medium.bin"), kBody);
}

TEST_F(DownloadRedirect, HttpsToHttpIsRefused) {
  base::Error err = Download("/to-http");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message().rfind("models: download: Get \"https://127.0.0.1:", 0), 0u)
      << err.message();
  EXPECT_EQ(plain_gets_, 0);
  // The models directory exists, made before the request, but holds neither the model nor a
  // partial file.
  EXPECT_TRUE(talvor::testing::ListDir(dir_).empty());
}

}  // namespace
}  // namespace talvor::models
