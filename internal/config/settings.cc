#include "internal/config/settings.h"

#include <array>
#include <type_traits>

#include "dravo-driver/x/dravo/driver/connstring/connstring.h"

namespace dravo::config {
namespace {

template <typename T>
constexpr SettingKind KindOf() {
  if constexpr (std::is_same_v<T, bool>) return SettingKind::kBool;
  if constexpr (std::is_same_v<T, int64_t>) return SettingKind::kInt;
  if constexpr (std::is_same_v<T, uint64_t>) return SettingKind::kUint;
  if constexpr (std::is_same_v<T, std::string>) return SettingKind::kText;
  if constexpr (std::is_same_v<T, std::vector<std::string>>) return SettingKind::kTextList;
}

#define DRAVO_SECTION(key) \
  Setting { key, SettingKind::kSection, Exposure::kPlain, nullptr }
#define DRAVO_SETTING(key, member, exposure)                                          \
  Setting {                                                                           \
    key, KindOf<std::remove_reference_t<decltype(std::declval<Config&>().member)>>(), \
        Exposure::exposure, [](Config& c) -> SettingRef { return &c.member; }         \
  }

constexpr auto kSettings = std::to_array<Setting>({
    DRAVO_SETTING("config", config, kPlain),
    DRAVO_SECTION("configExpand"),
    DRAVO_SETTING("configExpand.exec", config_expand.exec, kPlain),
    DRAVO_SETTING("configExpand.rest", config_expand.rest, kPlain),
    DRAVO_SECTION("systemLog"),
    DRAVO_SETTING("systemLog.logAppend", system_log.log_append, kPlain),
    DRAVO_SETTING("systemLog.logRotate", system_log.log_rotate, kPlain),
    DRAVO_SETTING("systemLog.path", system_log.path, kPlain),
    DRAVO_SETTING("systemLog.quiet", system_log.quiet, kPlain),
    DRAVO_SETTING("systemLog.verbosity", system_log.verbosity, kPlain),
    DRAVO_SECTION("schema"),
    DRAVO_SETTING("schema.path", schema.path, kPlain),
    DRAVO_SETTING("schema.writeMode", schema.write_mode, kPlain),
    DRAVO_SETTING("schema.maxVarcharLength", schema.max_varchar_length, kPlain),
    DRAVO_SETTING("schema.refreshIntervalSecs", schema.refresh_interval_secs, kPlain),
    DRAVO_SECTION("schema.sample"),
    DRAVO_SETTING("schema.sample.namespaces", schema.sample.namespaces, kPlain),
    DRAVO_SETTING("schema.sample.optimizeViewSampling", schema.sample.optimize_view_sampling,
                  kPlain),
    DRAVO_SETTING("schema.sample.prejoin", schema.sample.pre_join, kPlain),
    DRAVO_SETTING("schema.sample.refreshIntervalSecs",
                  schema.sample.refresh_interval_secs_deprecated, kPlain),
    DRAVO_SETTING("schema.sample.schemaMappingMode", schema.sample.schema_mapping_mode, kPlain),
    DRAVO_SETTING("schema.sample.size", schema.sample.size, kPlain),
    DRAVO_SETTING("schema.sample.uuidSubtype3Encoding", schema.sample.uuid_subtype3_encoding,
                  kPlain),
    DRAVO_SECTION("schema.stored"),
    DRAVO_SETTING("schema.stored.mode", schema.stored.mode, kPlain),
    DRAVO_SETTING("schema.stored.source", schema.stored.source, kPlain),
    DRAVO_SETTING("schema.stored.name", schema.stored.name, kPlain),
    DRAVO_SECTION("runtime"),
    DRAVO_SECTION("runtime.memory"),
    DRAVO_SETTING("runtime.memory.maxPerServer", runtime.memory.max_per_server, kPlain),
    DRAVO_SETTING("runtime.memory.maxPerConnection", runtime.memory.max_per_connection, kPlain),
    DRAVO_SETTING("runtime.memory.maxPerStage", runtime.memory.max_per_stage, kPlain),
    DRAVO_SECTION("net"),
    DRAVO_SETTING("net.bindIp", net.bind_ip, kPlain),
    DRAVO_SETTING("net.port", net.port, kPlain),
    DRAVO_SECTION("net.unixDomainSocket"),
    DRAVO_SETTING("net.unixDomainSocket.enabled", net.unix_domain_socket.enabled, kPlain),
    DRAVO_SETTING("net.unixDomainSocket.pathPrefix", net.unix_domain_socket.path_prefix, kPlain),
    DRAVO_SETTING("net.unixDomainSocket.filePermissions", net.unix_domain_socket.file_permissions,
                  kPlain),
    DRAVO_SECTION("net.ssl"),
    DRAVO_SETTING("net.ssl.mode", net.ssl.mode, kPlain),
    DRAVO_SETTING("net.ssl.allowInvalidCertificates", net.ssl.allow_invalid_certificates, kPlain),
    DRAVO_SETTING("net.ssl.PEMKeyFile", net.ssl.pem_key_file, kPlain),
    DRAVO_SETTING("net.ssl.PEMKeyPassword", net.ssl.pem_key_password, kProtected),
    DRAVO_SETTING("net.ssl.CAFile", net.ssl.ca_file, kPlain),
    DRAVO_SETTING("net.ssl.minimumTLSVersion", net.ssl.minimum_tls_version, kPlain),
    DRAVO_SECTION("security"),
    DRAVO_SETTING("security.enabled", security.enabled, kPlain),
    DRAVO_SETTING("security.defaultMechanism", security.default_mechanism, kPlain),
    DRAVO_SETTING("security.defaultSource", security.default_source, kPlain),
    DRAVO_SECTION("security.gssapi"),
    DRAVO_SETTING("security.gssapi.constrainedDelegation", security.gssapi.constrained_delegation,
                  kPlain),
    DRAVO_SETTING("security.gssapi.hostname", security.gssapi.hostname, kPlain),
    DRAVO_SETTING("security.gssapi.serviceName", security.gssapi.service_name, kPlain),
    DRAVO_SECTION("dravodb"),
    DRAVO_SETTING("dravodb.versionCompatibility", dravodb.version_compatibility, kPlain),
    DRAVO_SECTION("dravodb.net"),
    DRAVO_SETTING("dravodb.net.uri", dravodb.net.uri, kURI),
    DRAVO_SECTION("dravodb.net.ssl"),
    DRAVO_SETTING("dravodb.net.ssl.enabled", dravodb.net.ssl.enabled, kPlain),
    DRAVO_SETTING("dravodb.net.ssl.allowInvalidCertificates",
                  dravodb.net.ssl.allow_invalid_certificates, kPlain),
    DRAVO_SETTING("dravodb.net.ssl.allowInvalidHostnames", dravodb.net.ssl.allow_invalid_hostnames,
                  kPlain),
    DRAVO_SETTING("dravodb.net.ssl.minimumTLSVersion", dravodb.net.ssl.minimum_tls_version, kPlain),
    DRAVO_SETTING("dravodb.net.ssl.PEMKeyFile", dravodb.net.ssl.pem_key_file, kPlain),
    DRAVO_SETTING("dravodb.net.ssl.PEMKeyPassword", dravodb.net.ssl.pem_key_password, kProtected),
    DRAVO_SETTING("dravodb.net.ssl.CAFile", dravodb.net.ssl.ca_file, kPlain),
    DRAVO_SETTING("dravodb.net.ssl.CRLFile", dravodb.net.ssl.crl_file, kPlain),
    DRAVO_SETTING("dravodb.net.ssl.FIPSMode", dravodb.net.ssl.fips_mode, kPlain),
    DRAVO_SECTION("dravodb.net.auth"),
    DRAVO_SETTING("dravodb.net.auth.username", dravodb.net.auth.username, kPlain),
    DRAVO_SETTING("dravodb.net.auth.password", dravodb.net.auth.password, kProtected),
    DRAVO_SETTING("dravodb.net.auth.source", dravodb.net.auth.source, kPlain),
    DRAVO_SETTING("dravodb.net.auth.mechanism", dravodb.net.auth.mechanism, kPlain),
    DRAVO_SETTING("dravodb.net.auth.gssapiServiceName", dravodb.net.auth.gssapi_service_name,
                  kPlain),
    DRAVO_SETTING("dravodb.net.numConnectionsPerSession", dravodb.net.num_connections_per_session,
                  kPlain),
    DRAVO_SECTION("metrics"),
    DRAVO_SETTING("metrics.lumetURL", metrics.lumet_url, kProtected),
    DRAVO_SECTION("processManagement"),
    DRAVO_SECTION("processManagement.service"),
    DRAVO_SETTING("processManagement.service.name", process_management.service.name, kPlain),
    DRAVO_SETTING("processManagement.service.displayName", process_management.service.display_name,
                  kPlain),
    DRAVO_SETTING("processManagement.service.description", process_management.service.description,
                  kPlain),
    DRAVO_SECTION("setParameter"),
    DRAVO_SETTING("setParameter.anonymize_metrics", set_parameter.anonymize_metrics, kPlain),
    DRAVO_SETTING("setParameter.enableTableAlterations", set_parameter.enable_table_alterations,
                  kPlain),
    DRAVO_SETTING("setParameter.metrics_backend", set_parameter.metrics_backend, kPlain),
    DRAVO_SETTING("setParameter.optimize_cross_joins", set_parameter.optimize_cross_joins, kPlain),
    DRAVO_SETTING("setParameter.optimize_evaluations", set_parameter.optimize_evaluations, kPlain),
    DRAVO_SETTING("setParameter.optimize_filtering", set_parameter.optimize_filtering, kPlain),
    DRAVO_SETTING("setParameter.optimize_inner_joins", set_parameter.optimize_inner_joins, kPlain),
    DRAVO_SETTING("setParameter.optimize_self_joins", set_parameter.optimize_self_joins, kPlain),
    DRAVO_SETTING("setParameter.optimize_view_sampling", set_parameter.optimize_view_sampling,
                  kPlain),
    DRAVO_SETTING("setParameter.polymorphic_type_conversion_mode",
                  set_parameter.polymorphic_type_conversion_mode, kPlain),
    DRAVO_SETTING("setParameter.pushdown", set_parameter.pushdown, kPlain),
    DRAVO_SETTING("setParameter.rewrite_distinct_as_group", set_parameter.rewrite_distinct_as_group,
                  kPlain),
    DRAVO_SETTING("setParameter.type_conversion_mode", set_parameter.type_conversion_mode, kPlain),
    DRAVO_SETTING("setParameter.reconcile_arithmetic_agg_functions",
                  set_parameter.reconcile_arithmetic_agg_functions, kPlain),
    DRAVO_SECTION("debug"),
    DRAVO_SETTING("debug.enableProfiling", debug.enable_profiling, kPlain),
    DRAVO_SETTING("debug.profileScope", debug.profile_scope, kPlain),
    DRAVO_SETTING("debug.usageLogInterval", debug.usage_log_interval, kPlain),
});

#undef DRAVO_SECTION
#undef DRAVO_SETTING

// 21 sections and 80 settings.
static_assert(kSettings.size() == 101);

}  // namespace

std::string_view Setting::name() const {
  size_t dot = key.rfind('.');
  return dot == std::string_view::npos ? key : key.substr(dot + 1);
}

std::string_view Setting::parent() const {
  size_t dot = key.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : key.substr(0, dot);
}

std::span<const Setting> Settings() { return kSettings; }

const Setting* FindSetting(std::string_view key) {
  for (const Setting& s : kSettings) {
    if (s.key == key) return &s;
  }
  return nullptr;
}

bool SameValue(const Setting& setting, const Config& a, const Config& b) {
  // Only read through the places; nothing is written.
  SettingRef ra = setting.ref(const_cast<Config&>(a));
  SettingRef rb = setting.ref(const_cast<Config&>(b));
  return std::visit(
      [&](const auto& pa) {
        using P = std::decay_t<decltype(pa)>;
        if constexpr (std::is_same_v<P, std::monostate>) {
          throw InternalFault("a section compared as a value");
          return false;
        } else {
          return *pa == *std::get<P>(rb);
        }
      },
      ra);
}

std::string ShownText(Exposure exposure, const std::string& text) {
  switch (exposure) {
    case Exposure::kPlain:
      return text;
    case Exposure::kProtected:
      return "<protected>";
    case Exposure::kURI:
      return connstring::Redact(text);
  }
  return text;
}

std::string JoinKeys(std::string_view parent, std::string_view key) {
  if (parent.empty()) return std::string(key);
  std::string out(parent);
  out.push_back('.');
  out.append(key);
  return out;
}

}  // namespace dravo::config
