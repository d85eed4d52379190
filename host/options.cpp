/*
 * Turns the command line into HostOptions. Each option name maps to a handler that parses and
 * stores its value; rules that involve several options are checked afterwards. Values come as
 * "--name value" or "--name=value", and the first unknown or bad one ends parsing with an error
 * message. --help ends it at once, with the usage text as a message that is no error. Parsing
 * touches no file system: resolveFolders, called afterwards, makes every folder a real absolute
 * path.
 */
#include "host/options.h"

#include <sys/stat.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>

#include "host/body_budget.h"

namespace host {
namespace {

// Accepts only a whole unsigned decimal number up to max. An empty text, a sign, trailing
// characters, or a value too large for unsigned long long all fail.
bool parseNumber(const std::string& text, unsigned long long max, unsigned long long& out) {
  if (text.empty()) {
    return false;
  }
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end && out <= max;
}

// Example: "images" becomes "/images/", and "/" stays "/".
std::string withSlashes(std::string prefix) {
  if (prefix.empty() || prefix.front() != '/') {
    prefix.insert(prefix.begin(), '/');
  }
  if (prefix.back() != '/') {
    prefix.push_back('/');
  }
  return prefix;
}

// "URL-PREFIX=FOLDER"; the prefix gains a leading and trailing "/" when it lacks them.
bool parseMapping(const std::string& text, PathMapping& out) {
  const auto eq = text.find('=');
  // Refuses "=DIR" and "URL=": both sides must be non-empty. Only the first '=' splits, so a
  // folder may itself contain '='.
  if (eq == std::string::npos || eq == 0 || eq + 1 == text.size()) {
    return false;
  }
  out.urlPrefix = withSlashes(text.substr(0, eq));
  out.folder = text.substr(eq + 1);
  return true;
}

// realpath resolves symlinks and ".." and fails for a missing path; the result must also be a
// directory. The folder is changed only when both checks pass.
bool resolveFolder(std::string& folder) {
  char* real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) {
    return false;
  }
  std::string resolved(real);
  std::free(real);
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return false;
  }
  folder = resolved;
  return true;
}

// A body larger than the budget may give it could never be read: every one would be answered
// 503 instead of 413. Bodies over a small one may use three quarters of the budget.
std::string bodyLimitsError(std::size_t maxBody, std::size_t bodyMemory) {
  const bool large = maxBody > BodyBudget::kSmallBody;
  const auto roomFor = [large](std::size_t memory) { return large ? memory - memory / 4 : memory; };
  if (maxBody <= roomFor(bodyMemory)) {
    return {};
  }
  // Example, for a body above the small size: maxBody 1,048,576 with bodyMemory 1,048,576 leaves
  // room for 786,432, so the check fails. needed starts at 1,048,576 + 349,525 = 1,398,101, whose
  // three quarters, 1,398,101 - 349,525 = 1,048,576, already fit, so 1,398,101 is suggested. The
  // loop adds the bytes that integer division may leave short.
  std::size_t needed = large ? maxBody + maxBody / 3 : maxBody;
  while (roomFor(needed) < maxBody) {
    ++needed;
  }
  return "--max-body " + std::to_string(maxBody) + " does not fit --body-memory " +
         std::to_string(bodyMemory) +
         (large ? " (bodies over 64 KiB may use three quarters of it)" : "") +
         ": such a body could never be read; give --body-memory " + std::to_string(needed) +
         " or more, or a smaller --max-body";
}

}  // namespace

std::string usageText() {
  return "usage: isapi-host --site DIR [options]\n"
         "  --listen ADDR          address to listen on (default 127.0.0.1)\n"
         "  --port N               port (default 8080; 0 picks a free port)\n"
         "  --site DIR             folder of the static web site (required)\n"
         "  --extensions DIR       folder of extension libraries, served under /scripts/\n"
         "  --scripts URL=DIR      serve extension libraries of DIR under URL (repeatable;\n"
         "                         replaces the default /scripts/ mapping)\n"
         "  --alias URL=DIR        serve static files of DIR under URL (repeatable)\n"
         "  --workers N            threads running extension calls, per extension library\n"
         "                         (default 16)\n"
         "  --io-threads N         network threads (default: one per processor)\n"
         "  --max-request-line N   longest request line in bytes, else 414 (default 8192)\n"
         "  --max-headers N        largest header block in bytes, else 431 (default 65536)\n"
         "  --max-body N           largest request body in bytes, else 413 (default 1048576)\n"
         "  --body-memory N        bytes of request bodies held at once, all connections\n"
         "                         together; beyond it 503 (default 67108864)\n"
         "                         (a quarter is kept for bodies of at most 64 KiB)\n"
         "  --header-timeout MS    a request's header must arrive within this time, else the\n"
         "                         connection is closed (default 10000)\n"
         "  --body-timeout MS      longest wait for more bytes of a body (default 10000)\n"
         "  --min-body-rate N      after the body timeout, a body must have come at N bytes a\n"
         "                         second on average, else it is closed (default 1024; 0: off)\n"
         "  --max-connections-per-address N\n"
         "                         connections one client address (an IPv6 client's /64)\n"
         "                         may hold (default 256)\n"
         "  --trusted-proxies LIST addresses and CIDR ranges of proxies in front of the host\n"
         "                         (separated by commas): for their requests the client is\n"
         "                         the one X-Forwarded-For or Forwarded names (repeatable)\n"
         "  --drain-timeout MS     on SIGTERM, how long requests already received may take\n"
         "                         to be answered (default 20000)\n"
         "  --access-log FILE      access log file, '-' for standard output (default -)\n"
         "  --tls-cert FILE        serve https with this certificate chain (PEM, the server's\n"
         "                         certificate first); needs --tls-key\n"
         "  --tls-key FILE         the certificate's private key (PEM), readable by its owner\n"
         "                         only; SIGHUP loads both files again\n"
         "  --hsts-max-age SECONDS Strict-Transport-Security of https answers (default\n"
         "                         31536000, one year)\n"
         "  --http-redirect-port N with https: also listen for plain http on port N and answer\n"
         "                         every request with 301 to the https address\n"
         "  --help                 show this text\n";
}

ParsedOptions parseOptions(const std::vector<std::string>& args) {
  HostOptions options;
  ParsedOptions result;
  // Returns the result with error set and options left empty, so main prints the message followed
  // by the usage.
  auto fail = [&](const std::string& message) {
    result.message = message;
    result.error = true;
    return result;
  };

  // Builds a handler that parses up to max and narrows the number into the field's own type. For
  // example, --port 65535 fits the uint16_t field, while 65536 is refused before the cast.
  auto number = [&](unsigned long long max, auto& target) {
    return [&target, max](const std::string& v) {
      unsigned long long n = 0;
      if (!parseNumber(v, max, n)) {
        return false;
      }
      target = static_cast<std::remove_reference_t<decltype(target)>>(n);
      return true;
    };
  };
  // An empty value is stored but refused, so "--site=" fails as a bad value.
  auto text = [](std::string& target) {
    return [&target](const std::string& v) {
      target = v;
      return !v.empty();
    };
  };
  auto mapping = [](std::vector<PathMapping>& target) {
    return [&target](const std::string& v) {
      PathMapping m;
      if (!parseMapping(v, m)) {
        return false;
      }
      target.push_back(m);
      return true;
    };
  };

  std::string badProxy;
  // add reports the first entry that is neither an address nor a range. A value of only commas and
  // blanks adds nothing and is refused as well. badProxy keeps that entry for the message below.
  auto proxies = [&options, &badProxy](const std::string& v) {
    badProxy = options.trustedProxies.add(v);
    return badProxy.empty() && v.find_first_not_of(", \t") != std::string::npos;
  };

  // A repeated option overwrites its earlier value, except --scripts, --alias and
  // --trusted-proxies, which add to a list.
  const std::map<std::string, std::function<bool(const std::string&)>> handlers = {
      {"--listen", text(options.listenAddress)},
      {"--port", number(65535, options.port)},
      {"--site", text(options.siteFolder)},
      {"--extensions", text(options.extensionsFolder)},
      {"--scripts", mapping(options.scripts)},
      {"--alias", mapping(options.aliases)},
      {"--workers", number(4096, options.workers)},
      {"--io-threads", number(1024, options.ioThreads)},
      {"--max-request-line", number(UINT32_MAX / 4, options.maxRequestLine)},
      {"--max-headers", number(UINT32_MAX / 4, options.maxHeaders)},
      {"--max-body", number(UINT32_MAX - 1, options.maxBody)},
      {"--body-memory", number(SIZE_MAX / 2, options.bodyMemory)},
      {"--header-timeout", number(86400000, options.headerTimeoutMs)},
      {"--body-timeout", number(86400000, options.bodyTimeoutMs)},
      {"--min-body-rate", number(UINT32_MAX, options.minBodyRate)},
      {"--max-connections-per-address", number(UINT32_MAX, options.maxConnectionsPerAddress)},
      {"--trusted-proxies", proxies},
      {"--drain-timeout", number(86400000, options.drainTimeoutMs)},
      {"--access-log", text(options.accessLog)},
      {"--tls-cert", text(options.tlsCertificate)},
      {"--tls-key", text(options.tlsKey)},
      {"--hsts-max-age", number(UINT32_MAX, options.hstsMaxAge)},
      {"--http-redirect-port", number(65535, options.httpRedirectPort)},
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    // --help shows usage and ends with no error when every option before it was valid; an earlier
    // mistake has already returned.
    if (name == "--help" || name == "-h") {
      result.message = usageText();
      return result;
    }
    std::optional<std::string> value;
    // Only an argument starting with "--" is split, at its first '='. So "-h=x" stays whole and is
    // reported as unknown.
    if (const auto eq = name.find('='); eq != std::string::npos && name.rfind("--", 0) == 0) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const auto handler = handlers.find(name);
    if (handler == handlers.end()) {
      return fail("unknown option: " + args[i]);
    }
    if (!value) {
      if (i + 1 == args.size()) {
        return fail("option " + name + " needs a value");
      }
      // The next argument is taken as the value whatever it looks like: "--site --port" sets the
      // site folder to "--port".
      value = args[++i];
    }
    if (!handler->second(*value)) {
      // Each proxies call sets badProxy, so it is non-empty only when the failing handler was the
      // proxies one and rejected an entry.
      if (!badProxy.empty()) {
        return fail("bad value for " + name + ": " + badProxy +
                    " is neither an IP address nor a CIDR range (ADDRESS/BITS)");
      }
      return fail("bad value for " + name + ": " + *value);
    }
  }

  // These checks come after the loop, so the order of options on the command line does not matter
  // to them.
  if (options.siteFolder.empty()) {
    return fail("the site folder is required (--site DIR)");
  }
  if (options.workers == 0) {
    return fail("--workers must be at least 1");
  }
  if (options.bodyMemory == 0) {
    return fail("--body-memory must be at least 1");
  }
  if (options.maxRequestLine == 0 || options.maxHeaders == 0) {
    return fail("request-line and header limits must be at least 1");
  }
  if (options.headerTimeoutMs == 0 || options.bodyTimeoutMs == 0) {
    return fail("--header-timeout and --body-timeout must be at least 1");
  }
  if (options.maxConnectionsPerAddress == 0) {
    return fail("--max-connections-per-address must be at least 1");
  }
  if (const std::string error = bodyLimitsError(options.maxBody, options.bodyMemory);
      !error.empty()) {
    return fail(error);
  }
  // Refuses exactly one of the two being given; both empty means plain http.
  if (options.tlsCertificate.empty() != options.tlsKey.empty()) {
    return fail("--tls-cert and --tls-key go together: https needs the certificate and its key");
  }
  if (options.httpRedirectPort != 0 && options.tlsCertificate.empty()) {
    return fail("--http-redirect-port needs https (--tls-cert and --tls-key)");
  }
  if (options.httpRedirectPort != 0 && options.httpRedirectPort == options.port) {
    return fail("--http-redirect-port must differ from --port");
  }
  // The /scripts/ default applies only when no --scripts was given. With some given, --extensions
  // alone maps nothing, although resolveFolders still checks that folder.
  if (options.scripts.empty() && !options.extensionsFolder.empty()) {
    options.scripts.push_back({"/scripts/", options.extensionsFolder});
  }
  result.options = options;
  return result;
}

// Stops at the first folder that fails, the site folder first. Folders are replaced by their real
// paths in place, so a failure leaves the earlier ones resolved.
std::string resolveFolders(HostOptions& options) {
  if (!resolveFolder(options.siteFolder)) {
    return "site folder does not exist or is not a folder: " + options.siteFolder;
  }
  if (!options.extensionsFolder.empty() && !resolveFolder(options.extensionsFolder)) {
    return "extensions folder does not exist or is not a folder: " + options.extensionsFolder;
  }
  for (auto* list : {&options.scripts, &options.aliases}) {
    for (auto& m : *list) {
      const std::string given = m.folder;
      if (!resolveFolder(m.folder)) {
        return "folder for " + m.urlPrefix + " does not exist or is not a folder: " + given;
      }
    }
  }
  return {};
}

}  // namespace host
