// The host's https settings: the certificate chain and key (PEM) loaded into an OpenSSL context
// that allows TLS 1.2 and 1.3 with forward-secret AEAD ciphers only and agrees on http/1.1 by
// ALPN. SIGHUP loads the files again; a new connection takes whichever context is current, one
// already open keeps the one it began with, and a pair that fails to load leaves the old one.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <mutex>
#include <string>

namespace host {

class TlsContext {
 public:
  TlsContext(std::string certificateFile, std::string keyFile);
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  // Loads the pair; an error text saying what is wrong with which file, empty on success. On
  // failure the context in use stays as it was.
  std::string load();

  // The context for a new connection (never empty after a successful load()).
  std::shared_ptr<boost::asio::ssl::context> current() const;

  const std::string& certificateFile() const { return certificateFile_; }

 private:
  const std::string certificateFile_;
  const std::string keyFile_;
  mutable std::mutex mutex_;
  std::shared_ptr<boost::asio::ssl::context> current_;
};

// An error text when the key file can be read by anyone but its owner (or is no regular file):
// a private key must not be left where other accounts of the machine read it.
std::string keyFileAccessError(const std::string& keyFile);

}  // namespace host
