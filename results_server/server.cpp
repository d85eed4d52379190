/*
 * Builds the running server from its options. It turns a seed, loaded or created in the key file,
 * into the key pair and copies the password and access settings into settings_. It then makes the
 * hashing and work pools, the log-off writer and whichever transports the options ask for, and
 * starts the transports with one handler factory. The factory captures this, so every handler made
 * later reads settings_ from this Server. Each member of stop() is checked first, so it stops only
 * what was made and may run again from the destructor.
 */
#include "results_server/server.h"

#include <stdexcept>

#include "results_server/database_check.h"
#include "results_server/key_file.h"

namespace results_server {

Server::Server(const ServerOptions& options) {
  if (options.ports.empty() && options.exchangeFolder.empty())
    throw std::runtime_error("no transport: give at least one --port or an --exchange-folder");
  // With no key file given, a database "results.db" keeps its key in "results.db.key".
  settings_.key = access_data::KeyPairFromSeed(
      LoadOrCreateKey(options.keyFile.empty() ? options.database + ".key" : options.keyFile));
  if (!options.publicKeyFile.empty())
    WritePublicKeyFile(options.publicKeyFile, settings_.key.publicKey);
  settings_.accessMinutes = options.accessMinutes;
  settings_.passwordValidDays = options.passwordValidDays;
  settings_.passwordCost = options.passwordCost;
  try {
    CheckDatabaseFile(options.database);
    const HandlerFactory makeHandler = [this, database = options.database] {
      return std::make_unique<OwnRequestHandler>(database, settings_);
    };
    hashing_ = std::make_unique<HashingPool>(makeHandler, options.hashingThreads,
                                             static_cast<std::size_t>(options.hashingQueue));
    work_ = std::make_unique<HashingPool>(makeHandler, options.workThreads,
                                          static_cast<std::size_t>(options.workQueue));
    // The writer drains the same access registry the handlers fill through settings_, and exists
    // before any transport starts taking requests.
    revocations_ = std::make_unique<RevocationWriter>(options.database, *settings_.access);
    if (!options.ports.empty())
      listener_ = std::make_unique<TcpListener>(
          options.bindAddress, options.ports,
          ConnectionLimits{options.requestTimeoutMilliseconds, options.readTimeoutMilliseconds},
          options.threads);
    if (!options.exchangeFolder.empty())
      folders_ =
          std::make_unique<FolderTransport>(options.exchangeFolder, options.pollMilliseconds);
    const AnsweringPools pools{*hashing_, *work_};
    if (listener_)
      listener_->start(makeHandler, pools);
    if (folders_)
      folders_->start(makeHandler, pools);
  } catch (const StoreError& error) {
    stop();
    // The store's message is passed on as std::runtime_error, which is what the header promises
    // the operator.
    throw std::runtime_error(error.what());
  } catch (...) {
    // Whatever started is stopped in order: the pools' threads may hand replies to the I/O
    // threads, so the I/O threads end last.
    stop();
    throw;
  }
}

Server::~Server() {
  stop();
}

std::vector<int> Server::boundPorts() const {
  // Empty when only the exchange folder transport runs.
  return listener_ ? listener_->boundPorts() : std::vector<int>{};
}

void Server::stop() {
  // Stop taking new work first, then let the pools finish what they hold, then write the last
  // replies, then the log offs still queued.
  if (listener_)
    listener_->stopAccepting();
  if (folders_)
    folders_->stop();
  if (hashing_)
    hashing_->stop();
  if (work_)
    work_->stop();
  if (listener_)
    listener_->stop();
  if (revocations_)
    revocations_->stop();
}

}  // namespace results_server
