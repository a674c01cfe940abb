#include "internal/dravosorbel/options.h"

#include <fmt/format.h>

#include <iostream>

#include "internal/config/cmdline/cmdline.h"
#include "internal/procutil/procutil.h"
#include "internal/textfmt/parse_int.h"
#include "internal/textfmt/quote.h"
#include "internal/textfmt/value.h"

namespace dravo::dravosorbel {

const char* const sorbelUsage = "dravosorbel <options>";

namespace {

using cmdline::Arity;
using cmdline::Option;

constexpr const char* kCommands =
    "sample|upload|download|delete|list-schema-ids|list-schema-names|name-schema";

cmdline::Handler Text(std::string* target) {
  return [target](std::string_view v) {
    *target = std::string(v);
    return Status::OK();
  };
}

cmdline::Handler Switch(bool* target) {
  return [target](std::string_view) {
    *target = true;
    return Status::OK();
  };
}

Option TextOption(std::string name, char short_form, std::string value_name, std::string help,
                  std::string* target) {
  return Option(std::move(name), short_form)
      .Takes(Arity::kRequired, std::move(value_name))
      .Help(std::move(help))
      .Calls(Text(target));
}

Option SwitchOption(std::string name, std::string help, bool* target) {
  return Option(std::move(name)).Help(std::move(help)).Calls(Switch(target));
}

bool AllV(std::string_view s) {
  return !s.empty() && s.find_first_not_of('v') == std::string_view::npos;
}

// The verbosity an occurrence of -v or --verbose asks for, from the current one.
Result<int64_t> NextVerbosity(std::string_view text, int64_t current) {
  if (Result<int64_t> n = textfmt::ParseInt64(text); n.ok()) return *n;
  if (AllV(text)) return static_cast<int64_t>(text.size()) + 1;
  size_t eq = text.find('=');
  if (eq != std::string_view::npos && AllV(text.substr(0, eq)) && text.size() == eq + 2 &&
      text.back() >= '0' && text.back() <= '9') {
    return text.back() - '0';
  }
  if (text.empty()) return current + 1;
  return NewError("invalid verbosity value given");
}

bool requiresExternalDB(std::string_view mechanism) {
  return mechanism == "GSSAPI" || mechanism == "PLAIN" || mechanism == "DRAVODB-X509";
}

}  // namespace

Status illegalArgumentCombinationError(std::string_view first, std::string_view second) {
  return NewError(
      fmt::format("illegal argument combination: cannot specify {} and {}", first, second));
}

Result<SorbelOptions> NewSorbelOptions() {
  SorbelOptions o;
  o.general = std::make_shared<SorbelGeneral>();
  o.auth = std::make_shared<SorbelAuth>();
  o.log = std::make_shared<SorbelLog>();
  o.conn = std::make_shared<SorbelConnection>();
  o.kerberos = std::make_shared<SorbelKerberos>();
  o.ssl = std::make_shared<SorbelSSL>();
  o.ns = std::make_shared<SorbelNamespace>();
  o.uri = std::make_shared<SorbelURI>();
  o.output = std::make_shared<SorbelOutput>();
  o.sample = std::make_shared<SorbelSample>();
  o.stored = std::make_shared<SorbelStored>();
  o.parser = std::make_shared<cmdline::Parser>(sorbelUsage);
  cmdline::Parser& p = *o.parser;
  auto heading = [](const OptionGroup& g) { return fmt::format("{} options", g.Name()); };

  SorbelGeneral* general = o.general.get();
  p.AddGroup(heading(*general))
      .Add(SwitchOption("help", "print usage", &general->Help))
      .Add(SwitchOption("version", "print the tool version and exit", &general->Version));
  p.SetPositionalName(kCommands);

  SorbelAuth* auth = o.auth.get();
  p.AddGroup(heading(*auth))
      .Add(
          TextOption("username", 'u', "<username>", "username for authentication", &auth->Username))
      .Add(
          TextOption("password", 'p', "<password>", "password for authentication", &auth->Password))
      .Add(TextOption("authenticationDatabase", 0, "<database-name>",
                      "database that holds the user's credentials", &auth->Source))
      .Add(TextOption("authenticationMechanism", 0, "<mechanism>",
                      "authentication mechanism to use", &auth->Mechanism));

  SorbelLog* lg = o.log.get();
  p.AddGroup(heading(*lg))
      .Add(Option("verbose", 'v')
               .Takes(Arity::kOptional, "<level>")
               .Help("more detailed log output (include multiple times for more verbosity, e.g. "
                     "-vvvvv, or specify a numeric value, e.g. --verbose=N)")
               .Calls([lg](std::string_view text) {
                 return lg->SetVerbosity ? lg->SetVerbosity(text) : Status::OK();
               }))
      .Add(SwitchOption("quiet", "hide all log output", &lg->Quiet));

  SorbelConnection* conn = o.conn.get();
  p.AddGroup(heading(*conn))
      .Add(TextOption("host", 'h', "<hostname>",
                      "dravodb host to connect to (setname/host1,host2 for replica sets)",
                      &conn->Host))
      .Add(TextOption("port", 0, "<port>", "server port (can also use --host hostname:port)",
                      &conn->Port));

  SorbelKerberos* krb = o.kerberos.get();
  p.AddGroup(heading(*krb))
      .Add(TextOption("gssapiServiceName", 0, "<service-name>",
                      "service name to use when authenticating using GSSAPI/Kerberos ('dravodb' "
                      "by default)",
                      &krb->Service))
      .Add(TextOption("gssapiHostName", 0, "<host-name>",
                      "hostname to use when authenticating using GSSAPI/Kerberos (remote "
                      "server's address by default)",
                      &krb->ServiceHost));

  SorbelSSL* ssl = o.ssl.get();
  p.AddGroup(heading(*ssl))
      .Add(SwitchOption("ssl", "connect to a dravod or dravos that has ssl enabled", &ssl->Enabled))
      .Add(TextOption("sslCAFile", 0, "<filename>",
                      "the .pem file containing the root certificate chain from the certificate "
                      "authority",
                      &ssl->SSLCAFile))
      .Add(TextOption("sslPEMKeyFile", 0, "<filename>",
                      "the .pem file containing the certificate and key", &ssl->SSLPEMKeyFile))
      .Add(TextOption("sslPEMKeyPassword", 0, "<password>",
                      "the password to decrypt the sslPEMKeyFile, if necessary",
                      &ssl->SSLPEMKeyPassword))
      .Add(TextOption("sslCRLFile", 0, "<filename>",
                      "the .pem file containing the certificate revocation list", &ssl->SSLCRLFile))
      .Add(SwitchOption("sslAllowInvalidCertificates",
                        "bypass the validation for server certificates", &ssl->SSLAllowInvalidCert))
      .Add(SwitchOption("sslAllowInvalidHostnames", "bypass the validation for server name",
                        &ssl->SSLAllowInvalidHost))
      .Add(SwitchOption("sslFIPSMode", "use FIPS mode of the installed openssl library",
                        &ssl->SSLFipsMode))
      .Add(Option("minimumTLSVersion")
               .Takes(Arity::kRequired)
               .Choices({"TLS1_0", "TLS1_1", "TLS1_2"})
               .Default("TLS1_1")
               .Help("the minimum TLS protocol version to connect to DravoDB")
               .Calls(Text(&ssl->MinimumTLSVersion)));

  SorbelNamespace* ns = o.ns.get();
  p.AddGroup(heading(*ns))
      .Add(TextOption("db", 'd', "<database-name>", "database to use", &ns->DB))
      .Add(
          TextOption("collection", 'c', "<collection-name>", "collection to use", &ns->Collection));

  SorbelURI* uri = o.uri.get();
  p.AddGroup(heading(*uri))
      .Add(TextOption("uri", 0, "<dravodb-uri>", "dravodb uri connection string", &uri->URI));

  SorbelOutput* out = o.output.get();
  p.AddGroup(heading(*out))
      .Add(TextOption("customFilterField", 'f', "<filter-field-name>",
                      "the name of the field to use with a custom dravo filter field (defaults "
                      "to no custom filter field)",
                      &out->CustomFilterField))
      .Add(Option("uuidSubtype3Encoding", 'b')
               .Takes(Arity::kRequired)
               .Choices({"old", "csharp", "java"})
               .Default("old")
               .Help("encoding used to generate UUID binary subtype 3. old: Old BSON binary "
                     "subtype representation; csharp: The C#/.NET legacy UUID representation; "
                     "java: The Java legacy UUID representation")
               .Calls(Text(&out->UUIDSubtype3Encoding)))
      .Add(Option("out", 'o')
               .Takes(Arity::kRequired)
               .Default("-")
               .Help("output file, or '-' for standard out (defaults to standard out)")
               .Calls(Text(&out->Out)))
      .Add(SwitchOption("preJoined",
                        "generate unwound tables including parent columns, effectively resulting "
                        "in a pre-joined table",
                        &out->PreJoined));

  SorbelSample* sample = o.sample.get();
  p.AddGroup(heading(*sample))
      .Add(Option("sampleSize", 's')
               .Takes(Arity::kRequired)
               .Default("1000")
               .Expected("int64")
               .Help("the number of documents to sample when generating schema")
               .Calls([sample](std::string_view v) -> Status {
                 DRAVO_ASSIGN_OR_RETURN(sample->Size, textfmt::ParseInt64(v));
                 return Status::OK();
               }));

  SorbelStored* stored = o.stored.get();
  p.AddGroup(heading(*stored))
      .Add(TextOption("sorbel", 0, "<schema-file>", "file or directory containing a SORBEL schema",
                      &stored->SORBEL))
      .Add(TextOption("schema", 0, "<schema-id>",
                      "hex string representing ObjectId of a stored schema", &stored->SchemaIDHex))
      .Add(TextOption("name", 0, "<schema-name>", "name of a stored schema", &stored->SchemaName))
      .Add(TextOption("schemaSource", 0, "<schema-source-db>", "database to use for schema storage",
                      &stored->SchemaSource));
  return o;
}

std::string SorbelOptions::HelpText() const { return parser->Help(); }

std::string SorbelOptions::getAuthenticationDatabase() const {
  if (!auth->Source.empty()) return auth->Source;
  if (requiresExternalDB(auth->Mechanism)) return "$external";
  return ns->DB;
}

Result<connstring::ConnString> SorbelOptions::toConnString(const std::string& base_uri) const {
  DRAVO_ASSIGN_OR_RETURN(connstring::ConnString cs, connstring::Parse(base_uri));
  if (cs.ReplicaSet.empty()) cs.Connect = connstring::ConnectMode::SingleConnect;
  cs.Database = ns->DB;
  cs.Username = auth->Username;
  if (!auth->Password.empty()) {
    cs.Password = auth->Password;
    cs.PasswordSet = true;
  }
  cs.AuthMechanism = auth->Mechanism;
  if (auth->Mechanism == "GSSAPI") {
    std::map<std::string, std::string> props;
    if (!kerberos->Service.empty()) props["SERVICE_NAME"] = kerberos->Service;
    if (!kerberos->ServiceHost.empty()) props["SERVICE_HOST"] = kerberos->ServiceHost;
    cs.AuthMechanismProperties = std::move(props);
  }
  if (std::string source = getAuthenticationDatabase(); !source.empty()) cs.AuthSource = source;
  return cs;
}

Status SorbelOptions::Parse(const std::vector<std::string>& args) {
  std::ostream& warn = warnings != nullptr ? *warnings : std::cerr;
  SorbelLog* lg = log.get();
  lg->SetVerbosity = [lg](std::string_view text) -> Status {
    DRAVO_ASSIGN_OR_RETURN(lg->VLevel, NextVerbosity(text, lg->VLevel));
    return Status::OK();
  };
  lg->VLevel = -1;

  DRAVO_ASSIGN_OR_RETURN(std::vector<std::string> positional, parser->Parse(args));
  if (!positional.empty()) general->Command.Name = positional.front();

  if (!uri->URI.empty()) {
    auto parsed = connstring::Parse(uri->URI);
    if (!parsed.ok()) {
      return NewError(fmt::format("invalid dravodb uri: {}", parsed.status().ToString()));
    }
    connstring::ConnString cs = std::move(parsed).value();
    const std::pair<const char*, bool> conflicts[] = {
        {"--host", !conn->Host.empty()},
        {"--port", !conn->Port.empty()},
        {"--db", !ns->DB.empty()},
        {"--username", !auth->Username.empty()},
        {"--password", !auth->Password.empty() && cs.PasswordSet},
        {"--authenticationDatabase", !auth->Source.empty()},
        {"--authenticationMechanism", !auth->Mechanism.empty()},
    };
    for (const auto& [name, given] : conflicts) {
      if (given) return illegalArgumentCombinationError("--uri", name);
    }
    if (!auth->Password.empty()) {
      cs.Password = auth->Password;
      cs.PasswordSet = true;
    }
    if (!kerberos->Service.empty()) {
      if (!cs.AuthMechanismProperties) cs.AuthMechanismProperties.emplace();
      if (cs.AuthMechanismProperties->contains("SERVICE_NAME")) {
        warn << fmt::format(
            "WARNING: GSSAPI service name specified in both the '--gssapiServiceName' and "
            "'--uri' flags, will use '{}' as service name\n",
            kerberos->Service);
      }
      (*cs.AuthMechanismProperties)["SERVICE_NAME"] = kerberos->Service;
    }
    if (!kerberos->ServiceHost.empty()) {
      if (!cs.AuthMechanismProperties) cs.AuthMechanismProperties.emplace();
      if (cs.AuthMechanismProperties->contains("SERVICE_HOST")) {
        warn << fmt::format(
            "WARNING: GSSAPI hostname specified in both the '--gssapiHostName' and '--uri' "
            "flags, will use '{}' as hostname\n",
            kerberos->ServiceHost);
      }
      (*cs.AuthMechanismProperties)["SERVICE_HOST"] = kerberos->ServiceHost;
    }

    // All TLS goes through the tool's own dialer: the URI's settings move into the SSL
    // options and leave the connection string.
    if (cs.SSLSet) {
      if (ssl->Enabled) {
        warn << "WARNING: SSL specified in both the '--ssl' and '--uri' flags, ssl will be "
                "enabled\n";
      } else {
        ssl->Enabled = cs.SSL;
      }
    }
    cs.SSL = false;
    cs.SSLSet = false;
    if (cs.SSLInsecureSet) {
      if (ssl->SSLAllowInvalidCert || ssl->SSLAllowInvalidHost) {
        warn << "WARNING: SSL insecure setting specified in both the "
                "'--sslAllowInvalidCertificates' or '--sslAllowInvalidHostnames' and '--uri' "
                "flags, will use the command line's settings\n";
      } else {
        ssl->SSLAllowInvalidCert = cs.SSLInsecure;
        ssl->SSLAllowInvalidHost = cs.SSLInsecure;
      }
    }
    cs.SSLInsecure = false;
    cs.SSLInsecureSet = false;
    if (cs.SSLCaFileSet) {
      if (!ssl->SSLCAFile.empty()) {
        warn << fmt::format(
            "WARNING: SSL CA file specified in both the '--sslCAFile' and '--uri' flags, will "
            "use '{}' as SSL CA file\n",
            ssl->SSLCAFile);
      } else {
        ssl->SSLCAFile = cs.SSLCaFile;
      }
    }
    cs.SSLCaFile.clear();
    cs.SSLCaFileSet = false;
    if (cs.SSLClientCertificateKeyFileSet) {
      if (!ssl->SSLPEMKeyFile.empty()) {
        warn << fmt::format(
            "WARNING: SSL PEM key file specified in both the '--sslPEMKeyFile' and '--uri' "
            "flags, will use '{}' as SSL PEM Key file\n",
            ssl->SSLPEMKeyFile);
      } else {
        ssl->SSLPEMKeyFile = cs.SSLClientCertificateKeyFile;
      }
    }
    cs.SSLClientCertificateKeyFile.clear();
    cs.SSLClientCertificateKeyFileSet = false;
    if (cs.SSLClientCertificateKeyPasswordSet) {
      if (!ssl->SSLPEMKeyPassword.empty()) {
        warn << "WARNING: SSL PEM key password specified in both the '--sslPEMKeyPassword' and "
                "'--uri' flags, will use the password given with '--sslPEMKeyPassword'\n";
      } else if (cs.SSLClientCertificateKeyPassword) {
        ssl->SSLPEMKeyPassword = cs.SSLClientCertificateKeyPassword();
      }
    }
    cs.SSLClientCertificateKeyPassword = nullptr;
    cs.SSLClientCertificateKeyPasswordSet = false;
    uri->connString = std::move(cs);
  } else {
    procutil::ParsedHost host = procutil::ParseHost(conn->Host, conn->Port, true);
    if (!conn->Port.empty() && host.port_replaced) {
      warn << fmt::format(
          "WARNING: port specified in both the '--host' and '--port' flags, will use '{}' as "
          "port\n",
          conn->Port);
    }
    DRAVO_ASSIGN_OR_RETURN(uri->connString, toConnString(host.text));
  }
  uri->connStringSet = true;

  if (!stored->SchemaIDHex.empty()) {
    auto id = primitive::ObjectIDFromHex(stored->SchemaIDHex);
    if (!id.ok()) {
      return NewError(
          fmt::format("invalid ObjectId hex string {}", textfmt::Quote(stored->SchemaIDHex)));
    }
    stored->SchemaID = *id;
  }
  if (positional.size() > 1) {
    std::vector<std::string> rest(positional.begin() + 1, positional.end());
    return NewError(
        fmt::format("found illegal positional arguments: {}", textfmt::FormatList(rest)));
  }
  return Status::OK();
}

Status SorbelOptions::Validate() const {
  if (!ssl->Enabled && (!ssl->SSLCAFile.empty() || !ssl->SSLPEMKeyFile.empty() ||
                        !ssl->SSLPEMKeyPassword.empty() || !ssl->SSLCRLFile.empty() ||
                        ssl->SSLAllowInvalidCert || ssl->SSLAllowInvalidHost || ssl->SSLFipsMode)) {
    return NewError("when specifying SSL options, SSL must be enabled with --ssl");
  }
  const std::string& command = general->Command.Name;
  const bool has_source = !stored->SchemaSource.empty();
  const Status no_source = NewError("must provide --schemaSource flag");
  if (command.empty() || command == "sample") {
    if (DB().empty()) return NewError("cannot export a schema without a specified database");
  } else if (command == "upload") {
    if (!has_source) return no_source;
    if (stored->SORBEL.empty()) return NewError("must provide --sorbel flag");
  } else if (command == "download" || command == "delete") {
    if (!has_source) return no_source;
    if (stored->SchemaName.empty() && stored->SchemaIDHex.empty()) {
      return NewError("must provide --name or --schema flag");
    }
  } else if (command == "name-schema") {
    if (!has_source) return no_source;
    if (stored->SchemaName.empty()) return NewError("must provide --name flag");
    if (stored->SchemaIDHex.empty()) return NewError("must provide --schema flag");
  } else if (command == "list-schema-ids" || command == "list-schema-names") {
    if (!has_source) return no_source;
  } else {
    return NewError(fmt::format("unknown command {}", textfmt::Quote(command)));
  }
  return Status::OK();
}

}  // namespace dravo::dravosorbel
