// An ordered list of "name=value" entries, as the request's field lists and the page
// producer's tag parameters are kept: entries stay in the order they came, duplicates are kept,
// and a lookup by name ignores letter case and answers the first match.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace web {

class TStrings {
 public:
  TStrings() = default;
  TStrings(std::initializer_list<std::string> entries) : entries_(entries) {}

  void Add(std::string entry) { entries_.push_back(std::move(entry)); }
  // Makes room for `count` entries in all, so that adding up to them never moves the list.
  void Reserve(std::size_t count) { entries_.reserve(count); }
  void Clear() { entries_.clear(); }
  std::size_t Count() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // The whole entry ("name=value", or a bare text), counted from 0.
  const std::string& operator[](std::size_t index) const { return entries_[index]; }
  const std::string& Strings(std::size_t index) const { return entries_[index]; }

  // The text before the first "=" of an entry; empty for an entry without "=".
  std::string Names(std::size_t index) const;
  // The text after the first "=" of an entry (further "=" belong to it); empty without "=".
  std::string ValueFromIndex(std::size_t index) const;

  // The value of the first entry whose name equals `name` without regard to case; empty when
  // there is none. Entries without "=" have no name and are never found.
  std::string Values(std::string_view name) const;
  // Index of that entry, or -1.
  int IndexOfName(std::string_view name) const;

  // The entries, each followed by CR LF.
  std::string Text() const;

  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  const std::vector<std::string>& entries() const { return entries_; }

  friend bool operator==(const TStrings&, const TStrings&) = default;

 private:
  std::vector<std::string> entries_;
};

// Equality of two names without regard to case: ASCII letters and the accented letters of the
// Western (Latin-1) code page fold, as the platform's locale comparison does.
bool SameFieldName(std::string_view a, std::string_view b);

}  // namespace web
