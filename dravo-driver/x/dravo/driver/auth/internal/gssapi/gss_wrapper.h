// The driver's thin layer over MIT Kerberos GSSAPI: it only initiates security
// contexts with database servers (RFC 2743, RFC 2744). Every function reports
// GSSAPI_OK, GSSAPI_CONTINUE (negotiate only) or GSSAPI_ERROR and leaves the major
// and minor status of its last library call in the record; every token or text it
// hands out is a copy the caller owns, and inputs are read in place.
//
// Thread-safety: no global state. A record is used by one thread at a time;
// different records may be used at the same time.
#pragma once

#include <gssapi/gssapi.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dravo::auth::gssapi {

inline constexpr int GSSAPI_OK = 0;
inline constexpr int GSSAPI_CONTINUE = 1;
inline constexpr int GSSAPI_ERROR = 2;

// The state of one conversation. It owns its handles: destroying the record
// releases whatever is still held, so nothing leaks when a conversation ends
// without a Close.
struct gssapi_client_state {
  gss_name_t spn = GSS_C_NO_NAME;
  gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
  gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
  OM_uint32 maj_stat = 0;
  OM_uint32 min_stat = 0;

  gssapi_client_state() = default;
  ~gssapi_client_state();
  gssapi_client_state(const gssapi_client_state&) = delete;
  gssapi_client_state& operator=(const gssapi_client_state&) = delete;
};

// A library buffer over `length` bytes at `input`, read in place (the library only
// reads input buffers); null or empty input gives the empty buffer.
gss_buffer_desc gssapi_input_buffer(const void* input, size_t length);

// Imports `name` with `name_type` and canonicalizes it for Kerberos 5; returns the
// canonicalization's major status (or the import's when that failed).
OM_uint32 gssapi_canonicalize_name(OM_uint32* minor_status, const char* name, gss_OID name_type,
                                   gss_name_t* output_name);

// Imports the service principal ("service@host"); with a user name, acquires
// initiator credentials for it: with the password when one is given, otherwise
// from the user's credential cache. Without a user name the context is later
// initiated with the library's default credential.
int gssapi_client_init(gssapi_client_state* client, const char* spn, const char* username,
                       const char* password);

// One gss_init_sec_context step; `input` may be null (an empty token). The output
// token is handed out whatever the status, so an error token reaches the caller.
int gssapi_client_negotiate(gssapi_client_state* client, const void* input, size_t input_length,
                            std::vector<uint8_t>* output);

// The display name of the established context's initiator ("user@REALM").
int gssapi_client_username(gssapi_client_state* client, std::string* username);

// Integrity-only wrap of `input` on the established context.
int gssapi_client_wrap_msg(gssapi_client_state* client, const void* input, size_t input_length,
                           std::vector<uint8_t>* output);

// Unwraps a message of the server on the established context.
int gssapi_client_unwrap_msg(gssapi_client_state* client, const void* input, size_t input_length,
                             std::vector<uint8_t>* output);

// Deletes the context and releases the name and the credential; a second call
// finds nothing to release. Always GSSAPI_OK.
int gssapi_client_destroy(gssapi_client_state* client);

// The library's text for the statuses: the minor status when it is non-zero, else
// the major status; the last message of a chain. On failure `desc` keeps what it
// held before.
int gssapi_error_desc(OM_uint32 maj_stat, OM_uint32 min_stat, std::string* desc);

}  // namespace dravo::auth::gssapi
