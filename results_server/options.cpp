/*
 * Turns the argument list into a CommandLine: an action (serve, create a demo database or show
 * help), the server options and the demo path. Every numeric value goes through one checker that
 * accepts only plain decimal digits within an inclusive range. A bad option, value or range stops
 * parsing with an OptionError whose message names the option. HelpText builds the usage text and
 * the demo users' list for the operator.
 */
#include "results_server/options.h"

#include <cctype>
#include <climits>

#include "results_server/demo_data.h"

namespace results_server {

namespace {

// Both bounds are inclusive: --threads accepts exactly 1 through 256.
long long ReadNumber(const std::string& option, const std::string& text, long long lowest,
                     long long highest) {
  // At most 18 digits keeps the value below 10^18, inside long long, so std::stoll cannot go out
  // of range.
  if (text.empty() || text.size() > 18)
    throw OptionError(option + " needs a number, not \"" + text + "\"");
  // A sign or a space is refused here, so "-5", "+5" and " 5" all fail before any conversion.
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c)))
      throw OptionError(option + " needs a number, not \"" + text + "\"");
  }
  const long long value = std::stoll(text);
  if (value < lowest || value > highest)
    throw OptionError(option + " must be between " + std::to_string(lowest) + " and " +
                      std::to_string(highest));
  return value;
}

// Appends rather than replaces, so "--port 80 --ports 81,82" yields 80, 81, 82.
void AddPorts(const std::string& option, const std::string& list, std::vector<int>& ports) {
  std::string item;
  // The added comma closes the last item. An empty item, as in "80,", ",81" or "80,,81", reaches
  // ReadNumber as empty text and raises OptionError.
  for (char c : list + ",") {
    if (c != ',') {
      item.push_back(c);
      continue;
    }
    // Port 0 passes the range check.
    ports.push_back(static_cast<int>(ReadNumber(option, item, 0, 65535)));
    item.clear();
  }
}

}  // namespace

// Reads left to right. A repeated option keeps its last value, except ports, which accumulate.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  ServerOptions& o = line.options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // Help wins wherever it appears: later arguments are not read and no database is required.
    // Arguments before it have already been checked and may have thrown.
    if (option == "--help" || option == "-h") {
      line.action = CommandLine::Action::Help;
      return line;
    }
    // Consumes the next argument by advancing the loop index, so a value such as "--bind" is never
    // read as an option. An option in last place raises "needs a value".
    auto value = [&]() -> std::string {
      if (i + 1 >= arguments.size())
        throw OptionError(option + " needs a value");
      return arguments[++i];
    };
    if (option == "--database")
      o.database = value();
    else if (option == "--port" || option == "--ports")
      AddPorts(option, value(), o.ports);
    else if (option == "--bind")
      o.bindAddress = value();
    else if (option == "--exchange-folder")
      o.exchangeFolder = value();
    else if (option == "--key-file")
      o.keyFile = value();
    else if (option == "--public-key")
      o.publicKeyFile = value();
    else if (option == "--threads")
      o.threads = static_cast<int>(ReadNumber(option, value(), 1, 256));
    else if (option == "--hashing-threads")
      o.hashingThreads = static_cast<int>(ReadNumber(option, value(), 1, 256));
    else if (option == "--hashing-queue") {
      // Read with a lowest value of 0 so that a zero gets the explanatory message below rather
      // than a bare range error.
      o.hashingQueue = static_cast<int>(ReadNumber(option, value(), 0, 100000));
      // A queue without room answers every logon busy, however idle the hashing threads.
      if (o.hashingQueue == 0)
        throw OptionError(option +
                          " must be between 1 and 100000 (with 0 every logon would be "
                          "answered busy)");
    } else if (option == "--poll-ms")
      o.pollMilliseconds = static_cast<int>(ReadNumber(option, value(), 10, 60000));
    else if (option == "--read-timeout-ms")
      o.readTimeoutMilliseconds = static_cast<int>(ReadNumber(option, value(), 100, 600000));
    else if (option == "--request-timeout-ms")
      o.requestTimeoutMilliseconds = static_cast<int>(ReadNumber(option, value(), 10, 600000));
    else if (option == "--work-threads")
      o.workThreads = static_cast<int>(ReadNumber(option, value(), 1, 256));
    else if (option == "--work-queue")
      o.workQueue = static_cast<int>(ReadNumber(option, value(), 0, 100000));
    else if (option == "--access-minutes")
      o.accessMinutes = static_cast<int>(ReadNumber(option, value(), 1, 7 * 24 * 60));
    else if (option == "--password-days")
      o.passwordValidDays = static_cast<int>(ReadNumber(option, value(), 1, 3650));
    else if (option == "--pwhash-ops")
      o.passwordCost.operations =
          static_cast<unsigned long long>(ReadNumber(option, value(), 1, 100));
    else if (option == "--pwhash-mem")
      o.passwordCost.memoryBytes =
          static_cast<std::size_t>(ReadNumber(option, value(), 8192, 1LL << 32));
    else if (option == "--init-demo") {
      // The action changes but parsing goes on, so options after it, such as --pwhash-ops, still
      // take effect. A second --init-demo replaces the path.
      line.action = CommandLine::Action::InitDemo;
      line.demoPath = value();
    } else
      throw OptionError("unknown option " + option + " (see --help)");
  }
  // Only serving needs a database. The demo action writes to its own path and help has already
  // returned.
  if (line.action == CommandLine::Action::Serve && o.database.empty())
    throw OptionError("--database FILE is required (see --help)");
  return line;
}

std::string HelpText() {
  // The option table is fixed text. Its defaults are written out here and must be kept in step
  // with ServerOptions by hand.
  std::string text =
      "results-server: the laboratory results server of the Corvane gateway.\n"
      "\n"
      "Usage:\n"
      "  results-server --database FILE [--port N]... [--exchange-folder DIR] [options]\n"
      "  results-server --init-demo FILE [--pwhash-ops N] [--pwhash-mem BYTES]\n"
      "\n"
      "Options:\n"
      "  --database FILE        the results database (made with --init-demo)\n"
      "  --port N, --ports N,M  listen for requests on these TCP ports (repeatable)\n"
      "  --bind ADDRESS         the IPv4 address to listen on (default 127.0.0.1)\n"
      "  --exchange-folder DIR  also answer requests through the exchange folders under DIR\n"
      "                         (indata/, indata/control/, outdata/, outdata/control/)\n"
      "  --key-file FILE        the private key that signs access data (default: the database\n"
      "                         path + \".key\"); made with a new random key when missing\n"
      "  --public-key FILE      write the public key that checks access data to FILE, for\n"
      "                         the gateway's accesskeyfile setting\n"
      "  --threads N            I/O threads, which also answer every request but logons and\n"
      "                         password changes (default: one per core)\n"
      "  --hashing-threads N    threads that answer logons and password changes, which hash\n"
      "                         a password (default: one per core)\n"
      "  --hashing-queue N      logons and password changes that may wait for a hashing\n"
      "                         thread; the next one is answered at once as busy (default:\n"
      "                         8 per core; at least 1)\n"
      "  --poll-ms N            how often the exchange folder is looked at (default 100)\n"
      "  --request-timeout-ms N how long a connection may take to send its whole request\n"
      "                         (default 5000)\n"
      "  --read-timeout-ms N    how long a connection may stay silent, or leave its reply\n"
      "                         untaken (default 15000)\n"
      "  --work-threads N       threads that answer the first view of a report (a write) and\n"
      "                         graph data (a patient's whole history) (default: half the\n"
      "                         cores, at least 2)\n"
      "  --work-queue N         such requests that may wait for a work thread; the next one\n"
      "                         is answered at once as busy (default: 8 per work thread)\n"
      "  --access-minutes N     how long the access data of a logon stays valid (default 720)\n"
      "  --password-days N      how long a newly set password stays valid (default 90)\n"
      "  --pwhash-ops N         Argon2id passes for new password hashes (default 2)\n"
      "  --pwhash-mem BYTES     Argon2id memory for new password hashes (default 19922944)\n"
      "  --init-demo FILE       create a new demo database (fixed seed) and exit\n"
      "  --help                 show this text\n"
      "\n"
      "Demo users of a database made with --init-demo:\n";
  // One line per demo user. A non-zero first character means allowedAddresses is a non-empty C
  // string, and only then is the address clause added.
  for (const DemoUser& user : kDemoUsers) {
    text += std::string("  ") + user.name + " / " + user.password + "  (" + user.fullName +
            ", access level " + user.accessLevels +
            (user.allowedAddresses[0]
                 ? std::string(", address validation from ") + user.allowedAddresses
                 : "") +
            ")\n";
  }
  // Ends with how the server is stopped, after the demo users' list.
  text += "\nSIGINT or SIGTERM stop the server after the requests in hand are answered.\n";
  return text;
}

}  // namespace results_server
