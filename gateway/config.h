// The gateway's configuration file: "name=value" lines beside the library, read once at set-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TGatewayState;

namespace gateway {

// The value of `key` in a configuration text: the text behind the first "=" of the first line
// whose text before that "=" equals the key without regard to case; empty when no line has it.
// Lines end with CR LF, LF or CR; lines without "=" are ignored.
class ConfigText {
 public:
  explicit ConfigText(std::string_view text);
  std::string Value(std::string_view key) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Sets every setting of `state` from the configuration text by the rules of each key, with
// MessageNumber 1, the port list and PortIndex 0. Touches nothing else and never fails.
void ReadConfiguration(std::string_view text, TGatewayState& state);

// The port list of a "corvaneports" value: entries split at ",", each trimmed and read as a
// whole decimal number (0 when it is not one); an empty value or a final "," adds no entry
// beyond the first.
std::vector<std::int32_t> ParsePortList(std::string_view value);

// A whole decimal number: optional leading blanks, an optional sign and digits within the
// 32-bit range, nothing after. False for anything else.
bool ReadWholeDecimal(std::string_view text, std::int32_t& value);

// The set-up's configuration step: ModuleParentDir, then the file ModuleDir + ConfigFileName.
// When it cannot be read, Scripts, Protocol, WebServer and Templates read "failed to load" and
// nothing else changes. When it was read and no registration folder is configured, the default
// folder is set and created (a failure to create it is ignored).
void LoadConfiguration(TGatewayState& state);

}  // namespace gateway
