// The server's thin layer over MIT Kerberos GSSAPI (RFC 2743, RFC 2744): it accepts
// a SQL client's security context, and with the credential the client delegated
// (or the proxy credential the library makes under constrained delegation)
// initiates contexts with the database. Every function but the four helpers at
// the end reports GSSAPI_OK, GSSAPI_CONTINUE (negotiate only) or GSSAPI_ERROR and
// leaves the major and minor status of its last library call in its record; the
// helpers return a major status. Tokens and texts handed out are copies the caller
// owns; inputs are read in place.
//
// Thread-safety: no global state. A record is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dravo-driver/x/dravo/driver/auth/internal/gssapi/gss_wrapper.h"

namespace dravo::dravodb::gssapi {

// The driver's binding: its status codes and the helpers both sides share.
using auth::gssapi::GSSAPI_CONTINUE;
using auth::gssapi::GSSAPI_ERROR;
using auth::gssapi::GSSAPI_OK;

// The acceptor's state. It owns its handles and releases them when destroyed.
struct dravosql_gssapi_server_state {
  gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
  gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
  int32_t has_delegated_client_cred = 0;
  gss_cred_id_t delegated_client_cred = GSS_C_NO_CREDENTIAL;
  OM_uint32 maj_stat = 0;
  OM_uint32 min_stat = 0;

  dravosql_gssapi_server_state() = default;
  ~dravosql_gssapi_server_state();
  dravosql_gssapi_server_state(const dravosql_gssapi_server_state&) = delete;
  dravosql_gssapi_server_state& operator=(const dravosql_gssapi_server_state&) = delete;
};

// The initiator's state towards the database. It owns its name and context and
// borrows its credential from a server record, which must outlive it.
struct dravosql_gssapi_client_state {
  gss_name_t spn = GSS_C_NO_NAME;
  gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;  // borrowed
  gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
  OM_uint32 maj_stat = 0;
  OM_uint32 min_stat = 0;

  dravosql_gssapi_client_state() = default;
  ~dravosql_gssapi_client_state();
  dravosql_gssapi_client_state(const dravosql_gssapi_client_state&) = delete;
  dravosql_gssapi_client_state& operator=(const dravosql_gssapi_client_state&) = delete;
};

// Acquires the acceptor credential of `service_name` ("service@host"); under
// constrained delegation for both accepting and initiating, since the proxy
// credential initiates in the server's name.
int dravosql_gssapi_server_init(dravosql_gssapi_server_state* server, const char* service_name,
                                int use_constrained_delegation);
// One gss_accept_sec_context step; `input` may be null (an empty token).
int dravosql_gssapi_server_negotiate(dravosql_gssapi_server_state* server, const void* input,
                                     size_t input_length, std::vector<uint8_t>* output);
int dravosql_gssapi_server_wrap_msg(dravosql_gssapi_server_state* server, const void* input,
                                    size_t input_length, std::vector<uint8_t>* output);
int dravosql_gssapi_server_unwrap_msg(dravosql_gssapi_server_state* server, const void* input,
                                      size_t input_length, std::vector<uint8_t>* output);
// The display name of the delegated or proxy credential's principal.
int dravosql_gssapi_server_delegated_username(dravosql_gssapi_server_state* server,
                                              std::string* username);
// Deletes the context, releases both credentials; GSSAPI_ERROR when a release
// failed. A second call finds nothing to release.
int dravosql_gssapi_server_destroy(dravosql_gssapi_server_state* server);

// Takes the server record's delegated credential and imports the database's
// service principal.
int dravosql_gssapi_client_init(dravosql_gssapi_client_state* client,
                                const dravosql_gssapi_server_state* server,
                                const char* service_name);
int dravosql_gssapi_client_negotiate(dravosql_gssapi_client_state* client, const void* input,
                                     size_t input_length, std::vector<uint8_t>* output);
int dravosql_gssapi_client_wrap_msg(dravosql_gssapi_client_state* client, const void* input,
                                    size_t input_length, std::vector<uint8_t>* output);
int dravosql_gssapi_client_unwrap_msg(dravosql_gssapi_client_state* client, const void* input,
                                      size_t input_length, std::vector<uint8_t>* output);
// The display name of the borrowed credential's principal.
int dravosql_gssapi_client_username(dravosql_gssapi_client_state* client, std::string* username);
// Deletes the context and releases the name, never the borrowed credential.
int dravosql_gssapi_client_destroy(dravosql_gssapi_client_state* client);

// The library's text for the statuses (the last message of a chain); on failure
// `desc` is left empty.
int dravosql_gssapi_error_desc(OM_uint32 maj_stat, OM_uint32 min_stat, std::string* desc);

OM_uint32 dravosql_gssapi_canonicalize_name(OM_uint32* minor_status, const char* name,
                                            gss_OID name_type, gss_name_t* output_name);
OM_uint32 dravosql_gssapi_display_name(OM_uint32* minor_status, gss_cred_id_t cred,
                                       std::string* output);
OM_uint32 dravosql_gssapi_wrap_msg(OM_uint32* minor_status, gss_ctx_id_t ctx, const void* input,
                                   size_t input_length, std::vector<uint8_t>* output);
// Copies the library's buffer into `output` and releases the buffer; when the
// release fails, `output` is left empty.
OM_uint32 dravosql_copy_and_release_buffer(OM_uint32* minor_status, gss_buffer_t buffer,
                                           std::vector<uint8_t>* output);

}  // namespace dravo::dravodb::gssapi
