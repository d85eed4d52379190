// A thin RAII layer over SQLite: one connection, prepared statements with bound values only.
// Errors raise StoreError with SQLite's message; the request layer turns them into error
// replies.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace results_server {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds count from 1, as SQLite does.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t value);
  Statement& bindNull(int index);

  // Advances to the next row; false when done.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  // Clears bindings and rewinds for the next use.
  void reset();

  std::string text(int column) const;
  std::int64_t integer(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  enum class Mode { OpenExisting, CreateNew };
  // OpenExisting fails when the file does not exist; CreateNew fails when it does.
  Database(const std::string& path, Mode mode);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(std::string_view sql);
  // A cached prepared statement, reset and ready for binding.
  Statement& prepare(const std::string& sql);
  sqlite3* handle() const { return db_; }
  // How long a statement waits for another connection's lock before it fails (default 5 s).
  void setBusyTimeout(int milliseconds);
  std::int64_t changes() const;

 private:
  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<Statement>> cache_;
};

// Commits on commit(); rolls back when left without it (also by an exception), so a request
// never leaves half its writes behind.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool done_ = false;
};

// A read transaction: every query inside it sees the database as it was at the first of them,
// whatever other connections commit meanwhile, and the connection takes and frees its read lock
// once for all of them rather than once a query. Nothing may be written inside it. Ends when
// left.
class ReadTransaction {
 public:
  explicit ReadTransaction(Database& db);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Database& db_;
};

}  // namespace results_server
