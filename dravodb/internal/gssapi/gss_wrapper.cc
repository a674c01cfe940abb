/*
 * Turns GSSAPI calls into steps on two records, one that accepts a client's context and one that
 * initiates a context with a database. Init comes first, then negotiate is repeated while it
 * returns GSSAPI_CONTINUE, and after that the wrap and unwrap calls use the finished context. The
 * link between the two sides is the delegated credential: an accept step stores it in the server
 * record, and the client record borrows the handle. Tokens the library allocates are copied into
 * the caller's vector and released here, on failure paths too. Statuses are kept in the record so
 * that they can be turned into text afterwards.
 */
#include "dravodb/internal/gssapi/gss_wrapper.h"

namespace dravo::dravodb::gssapi {

namespace {

// The database context asks for mutual authentication and integrity.
constexpr OM_uint32 kClientRequestFlags = GSS_C_MUTUAL_FLAG | GSS_C_INTEG_FLAG;

// The driver's binding holds what both sides of the server share with it.
namespace driver_gss = auth::gssapi;

// The descriptor points at the caller's bytes, so the input must stay alive and unchanged until
// the library call that reads it has returned.
gss_buffer_desc InputBuffer(const void* input, size_t length) {
  return driver_gss::gssapi_input_buffer(input, length);
}

// GSS_ERROR looks only at the calling and routine error bits. GSS_S_CONTINUE_NEEDED is a
// supplementary bit, so it counts as GSSAPI_OK here, and the negotiate functions have to test for
// it themselves.
int Result(OM_uint32 maj_stat) { return GSS_ERROR(maj_stat) ? GSSAPI_ERROR : GSSAPI_OK; }

// Copies a non-empty output token out; on failure the copy step's statuses are
// the record's.
template <typename State>
int CopyOut(State* s, gss_buffer_desc* out, std::vector<uint8_t>* output) {
  // With no token to send, the caller's vector is left as it was, not cleared. The buffer is still
  // released, and the outcome of that release does not count.
  if (out->length == 0) {
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, out);
    return GSSAPI_OK;
  }
  OM_uint32 minor = 0;
  OM_uint32 maj = dravosql_copy_and_release_buffer(&minor, out, output);
  // The record's statuses change only on failure. After a successful copy, maj_stat still holds
  // the negotiate call's result, which the server side reads next to tell a continued context from
  // a finished one.
  if (GSS_ERROR(maj)) {
    s->maj_stat = maj;
    s->min_stat = minor;
    return GSSAPI_ERROR;
  }
  return GSSAPI_OK;
}

}  // namespace

// The result is dropped because a destructor cannot report it. Destroying the record explicitly
// beforehand does no harm, since that resets the handles this call would release.
dravosql_gssapi_server_state::~dravosql_gssapi_server_state() {
  dravosql_gssapi_server_destroy(this);
}

dravosql_gssapi_client_state::~dravosql_gssapi_client_state() {
  dravosql_gssapi_client_destroy(this);
}

OM_uint32 dravosql_copy_and_release_buffer(OM_uint32* minor_status, gss_buffer_t buffer,
                                           std::vector<uint8_t>* output) {
  // An empty buffer skips the assignment, so a vector that held three bytes still holds those
  // three afterwards. A non-empty one replaces the old content.
  if (buffer->length > 0 && buffer->value != nullptr) {
    const auto* p = static_cast<const uint8_t*>(buffer->value);
    output->assign(p, p + buffer->length);
  }
  OM_uint32 maj = gss_release_buffer(minor_status, buffer);
  // The bytes were already copied, but a caller that gets an error must not find a usable token
  // beside it.
  if (GSS_ERROR(maj)) output->clear();
  return maj;
}

// On success the caller owns the imported name: server init releases it once the credential is
// acquired, while the client record keeps it until destroy.
OM_uint32 dravosql_gssapi_canonicalize_name(OM_uint32* minor_status, const char* name,
                                            gss_OID name_type, gss_name_t* output_name) {
  return driver_gss::gssapi_canonicalize_name(minor_status, name, name_type, output_name);
}

OM_uint32 dravosql_gssapi_display_name(OM_uint32* minor_status, gss_cred_id_t cred,
                                       std::string* output) {
  // Clearing first means every error return below leaves the text empty.
  output->clear();
  gss_name_t name = GSS_C_NO_NAME;
  // Only the name is requested; the null arguments skip lifetime, usage and mechanisms. The name
  // returned is a new handle that must be released on both paths below.
  OM_uint32 maj = gss_inquire_cred(minor_status, cred, &name, nullptr, nullptr, nullptr);
  if (GSS_ERROR(maj)) return maj;
  gss_buffer_desc text{0, nullptr};
  OM_uint32 ignored = 0;
  maj = gss_display_name(minor_status, name, &text, nullptr);
  if (GSS_ERROR(maj)) {
    // The separate minor status keeps this cleanup from overwriting the one that explains the
    // gss_display_name failure.
    gss_release_name(&ignored, &name);
    return maj;
  }
  maj = gss_release_name(minor_status, &name);
  if (GSS_ERROR(maj)) {
    gss_release_buffer(&ignored, &text);
    return maj;
  }
  // The length is passed explicitly because a GSSAPI buffer need not end in a zero byte.
  if (text.length > 0) output->assign(static_cast<const char*>(text.value), text.length);
  maj = gss_release_buffer(minor_status, &text);
  if (GSS_ERROR(maj)) output->clear();
  return maj;
}

OM_uint32 dravosql_gssapi_wrap_msg(OM_uint32* minor_status, gss_ctx_id_t ctx, const void* input,
                                   size_t input_length, std::vector<uint8_t>* output) {
  gss_buffer_desc in = InputBuffer(input, input_length);
  gss_buffer_desc out{0, nullptr};
  // The zero asks for integrity protection without encryption, so the wrapped message is signed
  // but not confidential.
  OM_uint32 maj = gss_wrap(minor_status, ctx, 0, GSS_C_QOP_DEFAULT, &in, nullptr, &out);
  if (GSS_ERROR(maj) || out.length == 0) {
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &out);
    return maj;
  }
  return dravosql_copy_and_release_buffer(minor_status, &out, output);
}

// --- acceptor ------------------------------------------------------------------

int dravosql_gssapi_server_init(dravosql_gssapi_server_state* server, const char* service_name,
                                int use_constrained_delegation) {
  // The handles are overwritten without being released, so the record must not own any when init
  // is called.
  server->cred = GSS_C_NO_CREDENTIAL;
  server->ctx = GSS_C_NO_CONTEXT;
  server->delegated_client_cred = GSS_C_NO_CREDENTIAL;
  gss_name_t name = GSS_C_NO_NAME;
  server->maj_stat = dravosql_gssapi_canonicalize_name(&server->min_stat, service_name,
                                                       GSS_C_NT_HOSTBASED_SERVICE, &name);
  if (GSS_ERROR(server->maj_stat)) return GSSAPI_ERROR;
  // Constrained delegation needs GSS_C_BOTH because the same credential accepts the client and
  // later acts as the initiator in the proxy request.
  const gss_cred_usage_t usage = use_constrained_delegation ? GSS_C_BOTH : GSS_C_ACCEPT;
  server->maj_stat = gss_acquire_cred(&server->min_stat, name, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                      usage, &server->cred, nullptr, nullptr);
  OM_uint32 minor = 0;
  // The name is released whether or not the credential was acquired. A failure to acquire takes
  // precedence; a release failure is recorded only when acquiring succeeded.
  OM_uint32 released = gss_release_name(&minor, &name);
  if (GSS_ERROR(released) && !GSS_ERROR(server->maj_stat)) {
    server->maj_stat = released;
    server->min_stat = minor;
    return GSSAPI_ERROR;
  }
  return Result(server->maj_stat);
}

int dravosql_gssapi_server_negotiate(dravosql_gssapi_server_state* server, const void* input,
                                     size_t input_length, std::vector<uint8_t>* output) {
  gss_buffer_desc in = InputBuffer(input, input_length);
  gss_buffer_desc out{0, nullptr};
  OM_uint32 flags = 0;
  // A credential from an earlier step is replaced, never leaked.
  if (server->delegated_client_cred != GSS_C_NO_CREDENTIAL) {
    OM_uint32 ignored = 0;
    gss_release_cred(&ignored, &server->delegated_client_cred);
  }
  // The context handle is passed by address: the first step starts from GSS_C_NO_CONTEXT and
  // creates it, and later steps continue the same one. The client's name is not requested here;
  // the username is read from the delegated credential instead.
  server->maj_stat = gss_accept_sec_context(&server->min_stat, &server->ctx, server->cred, &in,
                                            GSS_C_NO_CHANNEL_BINDINGS, nullptr, nullptr, &out,
                                            &flags, nullptr, &server->delegated_client_cred);
  if (GSS_ERROR(server->maj_stat)) {
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &out);
    return GSSAPI_ERROR;
  }
  // The token is copied before the state is examined, because the step that completes the context
  // can also produce a token the peer still needs.
  if (CopyOut(server, &out, output) != GSSAPI_OK) return GSSAPI_ERROR;
  if (server->maj_stat == GSS_S_CONTINUE_NEEDED) return GSSAPI_CONTINUE;
  // Set only on the completing step and only when the client itself delegated. A proxy credential
  // can therefore be present in delegated_client_cred while this stays 0.
  if (flags & GSS_C_DELEG_FLAG) server->has_delegated_client_cred = 1;
  return GSSAPI_OK;
}

int dravosql_gssapi_server_wrap_msg(dravosql_gssapi_server_state* server, const void* input,
                                    size_t input_length, std::vector<uint8_t>* output) {
  server->maj_stat =
      dravosql_gssapi_wrap_msg(&server->min_stat, server->ctx, input, input_length, output);
  return Result(server->maj_stat);
}

int dravosql_gssapi_server_unwrap_msg(dravosql_gssapi_server_state* server, const void* input,
                                      size_t input_length, std::vector<uint8_t>* output) {
  gss_buffer_desc in = InputBuffer(input, input_length);
  gss_buffer_desc out{0, nullptr};
  server->maj_stat = gss_unwrap(&server->min_stat, server->ctx, &in, &out, nullptr, nullptr);
  if (GSS_ERROR(server->maj_stat)) {
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &out);
    return GSSAPI_ERROR;
  }
  // An empty message is a success that leaves the caller's vector untouched.
  if (out.length == 0) {
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &out);
    return GSSAPI_OK;
  }
  server->maj_stat = dravosql_copy_and_release_buffer(&server->min_stat, &out, output);
  return Result(server->maj_stat);
}

int dravosql_gssapi_server_delegated_username(dravosql_gssapi_server_state* server,
                                              std::string* username) {
  // Needs a credential from a completed negotiation. The name comes from that credential, not from
  // anything the client states about itself.
  server->maj_stat =
      dravosql_gssapi_display_name(&server->min_stat, server->delegated_client_cred, username);
  return Result(server->maj_stat);
}

int dravosql_gssapi_server_destroy(dravosql_gssapi_server_state* server) {
  // A failed release does not stop the remaining ones. The minor status is local, so the record
  // keeps the statuses of an earlier failure for the error text.
  bool failed = false;
  OM_uint32 minor = 0;
  if (server->ctx != GSS_C_NO_CONTEXT) {
    failed |= GSS_ERROR(gss_delete_sec_context(&minor, &server->ctx, nullptr)) != 0;
    // Resetting the handle even after a failure ensures that a second call, or the destructor,
    // does not try it again.
    server->ctx = GSS_C_NO_CONTEXT;
  }
  if (server->cred != GSS_C_NO_CREDENTIAL) {
    failed |= GSS_ERROR(gss_release_cred(&minor, &server->cred)) != 0;
    server->cred = GSS_C_NO_CREDENTIAL;
  }
  if (server->delegated_client_cred != GSS_C_NO_CREDENTIAL) {
    failed |= GSS_ERROR(gss_release_cred(&minor, &server->delegated_client_cred)) != 0;
    server->delegated_client_cred = GSS_C_NO_CREDENTIAL;
  }
  return failed ? GSSAPI_ERROR : GSSAPI_OK;
}

// --- initiator towards the database -------------------------------------------

int dravosql_gssapi_client_init(dravosql_gssapi_client_state* client,
                                const dravosql_gssapi_server_state* server,
                                const char* service_name) {
  client->ctx = GSS_C_NO_CONTEXT;
  // Copies the handle, not the credential. The server must have finished negotiating by now, since
  // another accept step or a destroy releases the credential and would leave this copy dangling.
  client->cred = server->delegated_client_cred;
  client->maj_stat = dravosql_gssapi_canonicalize_name(&client->min_stat, service_name,
                                                       GSS_C_NT_HOSTBASED_SERVICE, &client->spn);
  return Result(client->maj_stat);
}

int dravosql_gssapi_client_negotiate(dravosql_gssapi_client_state* client, const void* input,
                                     size_t input_length, std::vector<uint8_t>* output) {
  gss_buffer_desc in = InputBuffer(input, input_length);
  gss_buffer_desc out{0, nullptr};
  // The first call creates the context and later ones continue it with the database's token as
  // input. GSS_C_NO_OID selects the library's default mechanism, and the 0 after the flags
  // requests the default lifetime.
  client->maj_stat = gss_init_sec_context(
      &client->min_stat, client->cred, &client->ctx, client->spn, GSS_C_NO_OID, kClientRequestFlags,
      0, GSS_C_NO_CHANNEL_BINDINGS, &in, nullptr, &out, nullptr, nullptr);
  if (GSS_ERROR(client->maj_stat)) {
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &out);
    return GSSAPI_ERROR;
  }
  OM_uint32 maj = client->maj_stat;
  if (CopyOut(client, &out, output) != GSSAPI_OK) return GSSAPI_ERROR;
  return maj == GSS_S_CONTINUE_NEEDED ? GSSAPI_CONTINUE : GSSAPI_OK;
}

int dravosql_gssapi_client_wrap_msg(dravosql_gssapi_client_state* client, const void* input,
                                    size_t input_length, std::vector<uint8_t>* output) {
  client->maj_stat =
      dravosql_gssapi_wrap_msg(&client->min_stat, client->ctx, input, input_length, output);
  return Result(client->maj_stat);
}

int dravosql_gssapi_client_unwrap_msg(dravosql_gssapi_client_state* client, const void* input,
                                      size_t input_length, std::vector<uint8_t>* output) {
  gss_buffer_desc in = InputBuffer(input, input_length);
  gss_buffer_desc out{0, nullptr};
  client->maj_stat = gss_unwrap(&client->min_stat, client->ctx, &in, &out, nullptr, nullptr);
  if (GSS_ERROR(client->maj_stat)) {
    OM_uint32 ignored = 0;
    gss_release_buffer(&ignored, &out);
    return GSSAPI_ERROR;
  }
  // An empty message takes this path too: the copy step then only releases the buffer and leaves
  // the vector as it was.
  client->maj_stat = dravosql_copy_and_release_buffer(&client->min_stat, &out, output);
  return Result(client->maj_stat);
}

int dravosql_gssapi_client_username(dravosql_gssapi_client_state* client, std::string* username) {
  client->maj_stat = dravosql_gssapi_display_name(&client->min_stat, client->cred, username);
  return Result(client->maj_stat);
}

int dravosql_gssapi_client_destroy(dravosql_gssapi_client_state* client) {
  bool failed = false;
  OM_uint32 minor = 0;
  if (client->ctx != GSS_C_NO_CONTEXT) {
    failed |= GSS_ERROR(gss_delete_sec_context(&minor, &client->ctx, nullptr)) != 0;
    client->ctx = GSS_C_NO_CONTEXT;
  }
  if (client->spn != GSS_C_NO_NAME) {
    failed |= GSS_ERROR(gss_release_name(&minor, &client->spn)) != 0;
    client->spn = GSS_C_NO_NAME;
  }
  client->cred = GSS_C_NO_CREDENTIAL;  // borrowed: the server record releases it
  return failed ? GSSAPI_ERROR : GSSAPI_OK;
}

// Works on status values rather than a record, so pass the saved pair before another call on that
// record replaces it.
int dravosql_gssapi_error_desc(OM_uint32 maj_stat, OM_uint32 min_stat, std::string* desc) {
  // The driver's reading, except that a failure leaves no stale text behind.
  if (driver_gss::gssapi_error_desc(maj_stat, min_stat, desc) == GSSAPI_OK) {
    return GSSAPI_OK;
  }
  desc->clear();
  return GSSAPI_ERROR;
}

}  // namespace dravo::dravodb::gssapi
