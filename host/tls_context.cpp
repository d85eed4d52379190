#include "host/tls_context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

namespace ssl = boost::asio::ssl;

// TLS 1.2's forward-secret AEAD suites, the current "intermediate" choice for servers that
// browsers of the last years reach; TLS 1.3's own suites are all of that kind already.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";

// How long a session may be resumed after its full handshake.
constexpr long kSessionLifetimeSeconds = 300;

// ALPN: the host speaks http/1.1 only. A client that offers no http/1.1 hears no protocol
// chosen (and may still speak http/1.1, as clients without ALPN do).
int selectHttp11(SSL*, const unsigned char** out, unsigned char* outLength,
                 const unsigned char* offered, unsigned int offeredLength, void*) {
  static const unsigned char kServed[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  unsigned char* chosen = nullptr;
  unsigned char chosenLength = 0;
  if (SSL_select_next_proto(&chosen, &chosenLength, kServed, sizeof kServed, offered,
                            offeredLength) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = chosen;
  *outLength = chosenLength;
  return SSL_TLSEXT_ERR_OK;
}

// OpenSSL's reason for the last failure ("no start line", "key values mismatch"...).
std::string openSslReason() {
  const unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return reason != nullptr ? reason : "unknown error";
}

// Reads a file's reason for failing to open, for a file that does not exist or cannot be read.
std::string openError(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) {
    return std::strerror(errno);
  }
  std::fclose(f);
  return {};
}

}  // namespace

std::string keyFileAccessError(const std::string& keyFile) {
  struct stat st {};
  if (::stat(keyFile.c_str(), &st) != 0) {
    return "cannot read the key file " + keyFile + ": " + std::strerror(errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return "the key file " + keyFile + " is not a regular file";
  }
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "the key file " + keyFile + " can be read by group or others (mode " + mode +
           "); let only its owner read it (chmod 600 " + keyFile + ")";
  }
  return {};
}

TlsContext::TlsContext(std::string certificateFile, std::string keyFile)
    : certificateFile_(std::move(certificateFile)), keyFile_(std::move(keyFile)) {}

std::string TlsContext::load() {
  if (std::string error = keyFileAccessError(keyFile_); !error.empty()) {
    return error;
  }
  ERR_clear_error();
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // Idle keep-alive connections give their read and write buffers back.
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
  SSL_CTX_set_cipher_list(native, kTls12Ciphers);
  SSL_CTX_set_dh_auto(native, 1);
  SSL_CTX_set_alpn_select_cb(native, selectHttp11, nullptr);
  // A returning client resumes its session (a ticket, or under TLS 1.2 also this context's
  // session cache) and the handshake skips the certificate and its signature. The ticket key
  // is made at random with each context, in memory only: a reload ends every session issued
  // before it. Sessions last five minutes, a page-reading pause, not a working day.
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_SERVER);
  SSL_CTX_set_timeout(native, kSessionLifetimeSeconds);

  if (SSL_CTX_use_certificate_chain_file(native, certificateFile_.c_str()) != 1) {
    const std::string cannotOpen = openError(certificateFile_);
    return "cannot read the certificate file " + certificateFile_ + ": " +
           (cannotOpen.empty() ? "no PEM certificate in it (" + openSslReason() + ")" : cannotOpen);
  }
  if (SSL_CTX_use_PrivateKey_file(native, keyFile_.c_str(), SSL_FILETYPE_PEM) != 1) {
    const std::string cannotOpen = openError(keyFile_);
    const std::string reason = openSslReason();
    if (reason == "key values mismatch") {
      return "the key in " + keyFile_ + " does not belong to the certificate in " +
             certificateFile_;
    }
    return "cannot read the key file " + keyFile_ + ": " +
           (cannotOpen.empty() ? "no PEM private key in it (" + reason + ")" : cannotOpen);
  }
  if (SSL_CTX_check_private_key(native) != 1) {
    ERR_clear_error();
    return "the key in " + keyFile_ + " does not belong to the certificate in " + certificateFile_;
  }
  std::lock_guard lock(mutex_);
  current_ = std::move(context);
  return {};
}

std::shared_ptr<ssl::context> TlsContext::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

}  // namespace host
