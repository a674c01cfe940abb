// The options of the schema tool dravosorbel: eleven option groups, the command line
// that fills them, the connection string built from the URI or from the host, port,
// namespace and credential options, and the rules each command puts on them.
//
// SorbelOptions is used by the program's one thread. Its groups are shared by every
// copy of the record, so a copy sees and changes the same settings (the password the
// prompt stores, for one).
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravo-driver/bson/primitive/objectid.h"
#include "dravo-driver/x/dravo/driver/connstring/connstring.h"
#include "internal/status/status.h"
#include "log/log.h"

namespace dravo::cmdline {
class Parser;
}

namespace dravo::dravosorbel {

// The command name shown in the help text's usage line.
extern const char* const sorbelUsage;

// A group of options; the help text shows it under "<Name> options".
class OptionGroup {
 public:
  virtual ~OptionGroup() = default;
  virtual std::string Name() const = 0;
};

struct SorbelGeneral final : OptionGroup {
  std::string Name() const override { return "General"; }
  bool Help = false;
  bool Version = false;
  struct {
    std::string Name;  // the command word; empty means "sample"
  } Command;
};

struct SorbelAuth final : OptionGroup {
  std::string Name() const override { return "Authentication"; }
  std::string Username;
  std::string Password;
  std::string Source;
  std::string Mechanism;
};

struct SorbelLog final : OptionGroup {
  std::string Name() const override { return "Log"; }
  // Called once per -v or --verbose with the occurrence's text.
  std::function<Status(std::string_view)> SetVerbosity;
  bool Quiet = false;
  int64_t VLevel = -1;
  log::Verbosity Level() const { return VLevel; }
  bool IsQuiet() const { return Quiet; }
};

struct SorbelConnection final : OptionGroup {
  std::string Name() const override { return "Connection"; }
  std::string Host;
  std::string Port;
};

struct SorbelKerberos final : OptionGroup {
  std::string Name() const override { return "Kerberos"; }
  std::string Service;
  std::string ServiceHost;
};

struct SorbelSSL final : OptionGroup {
  std::string Name() const override { return "SSL"; }
  bool Enabled = false;
  std::string SSLCAFile;
  std::string SSLPEMKeyFile;
  std::string SSLPEMKeyPassword;
  std::string SSLCRLFile;
  bool SSLAllowInvalidCert = false;
  bool SSLAllowInvalidHost = false;
  bool SSLFipsMode = false;
  std::string MinimumTLSVersion;  // empty when not given: the TLS layer's default
};

struct SorbelNamespace final : OptionGroup {
  std::string Name() const override { return "Namespace"; }
  std::string DB;
  std::string Collection;
};

struct SorbelURI final : OptionGroup {
  std::string Name() const override { return "URI"; }
  std::string URI;
  connstring::ConnString connString;  // built by Parse
  bool connStringSet = false;
};

struct SorbelOutput final : OptionGroup {
  std::string Name() const override { return "Output"; }
  std::string CustomFilterField;
  std::string UUIDSubtype3Encoding = "old";
  std::string Out;  // empty: standard output; every other text is a path
  bool PreJoined = false;
};

struct SorbelSample final : OptionGroup {
  std::string Name() const override { return "Sample"; }
  int64_t Size = 1000;
};

struct SorbelStored final : OptionGroup {
  std::string Name() const override { return "Stored Schema"; }
  std::string SORBEL;
  std::optional<primitive::ObjectID> SchemaID;  // decoded from SchemaIDHex by Parse
  std::string SchemaIDHex;
  std::string SchemaName;
  std::string SchemaSource;
};

class SorbelOptions {
 public:
  std::shared_ptr<SorbelAuth> auth;
  std::shared_ptr<SorbelConnection> conn;
  std::shared_ptr<SorbelKerberos> kerberos;
  std::shared_ptr<SorbelNamespace> ns;
  std::shared_ptr<SorbelURI> uri;
  std::shared_ptr<SorbelSSL> ssl;
  std::shared_ptr<SorbelGeneral> general;
  std::shared_ptr<SorbelLog> log;
  std::shared_ptr<SorbelOutput> output;
  std::shared_ptr<SorbelSample> sample;
  std::shared_ptr<SorbelStored> stored;
  std::shared_ptr<cmdline::Parser> parser;

  // Fills the groups from `args` (without the program name), reconciles --uri with
  // the other options, builds and stores the connection string and decodes --schema.
  // Warnings go to the warning stream (standard error unless set).
  Status Parse(const std::vector<std::string>& args);
  // The TLS-option rule and the options the command needs.
  Status Validate() const;
  // The generated help text of the registered groups.
  std::string HelpText() const;

  // A connection string from `base_uri` and the namespace, credential and Kerberos
  // options.
  Result<connstring::ConnString> toConnString(const std::string& base_uri) const;

  // The stored connection string, built on first use.
  Result<connstring::ConnString> ConnString();
  // Prompts for the password when a user name is given without one and the mechanism
  // needs one; the answer is stored with its set-mark, so later copies carry it.
  Status EnsurePassword();

  // The connection string's database: --db, or the URI's path.
  std::string DB() const { return uri->connString.Database; }
  std::string Collection() const { return ns->Collection; }
  bool UseSSL() const { return ssl->Enabled; }
  bool UseFIPSMode() const { return ssl->SSLFipsMode; }
  std::string getAuthenticationDatabase() const;

  // Performs the chosen command. Standard output receives the command's output.
  Status Run();

  // Where Parse's warnings go; tests capture them.
  std::ostream* warnings = nullptr;
  // Where the commands write their output; tests capture it.
  std::ostream* out = nullptr;
};

// The options with every group registered, in the help text's order.
Result<SorbelOptions> NewSorbelOptions();

// "illegal argument combination: cannot specify <first> and <second>".
Status illegalArgumentCombinationError(std::string_view first, std::string_view second);

}  // namespace dravo::dravosorbel
