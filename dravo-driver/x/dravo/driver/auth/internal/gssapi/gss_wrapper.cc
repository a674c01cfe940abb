/*
 * Wraps the GSSAPI calls a Kerberos initiator needs: name import, credential acquisition, context
 * negotiation, message wrapping and status text. gssapi_client_init fills the record with the
 * target name and, for a named user, a credential; gssapi_client_negotiate then builds the context
 * step by step, and the wrap, unwrap and username calls work on that context. Library buffers are
 * copied into caller-owned containers and released at once. Cleanup calls write their minor status
 * to a throwaway variable, so the record keeps the status of the call that mattered.
 */
#include "dravo-driver/x/dravo/driver/auth/internal/gssapi/gss_wrapper.h"

#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include <cstring>

namespace dravo::auth::gssapi {

namespace {

// The request flags of the context with the database: mutual authentication and
// message sequencing.
constexpr OM_uint32 kRequestFlags = GSS_C_MUTUAL_FLAG | GSS_C_SEQUENCE_FLAG;

// Copies the library's buffer into `out` and releases the buffer.
void CopyAndRelease(gss_buffer_desc* b, std::vector<uint8_t>* out) {
  // An empty or null buffer leaves `out` as it was instead of clearing it, so callers should pass
  // an empty vector. The release below runs in either case.
  if (b->length > 0 && b->value != nullptr && out != nullptr) {
    const auto* p = static_cast<const uint8_t*>(b->value);
    out->assign(p, p + b->length);
  }
  OM_uint32 ignored = 0;
  gss_release_buffer(&ignored, b);
}

// GSS_ERROR looks only at the calling and routine error bits, so a status that carries just
// informational bits counts as GSSAPI_OK.
int Result(OM_uint32 maj_stat) { return GSS_ERROR(maj_stat) ? GSSAPI_ERROR : GSSAPI_OK; }

}  // namespace

gssapi_client_state::~gssapi_client_state() { gssapi_client_destroy(this); }

gss_buffer_desc gssapi_input_buffer(const void* input, size_t length) {
  gss_buffer_desc b{0, nullptr};
  if (input != nullptr && length > 0) {
    b.length = length;
    b.value = const_cast<void*>(input);  // the library only reads input buffers
  }
  return b;
}

OM_uint32 gssapi_canonicalize_name(OM_uint32* minor_status, const char* name, gss_OID name_type,
                                   gss_name_t* output_name) {
  gss_buffer_desc in = gssapi_input_buffer(name, std::strlen(name));
  gss_name_t imported = GSS_C_NO_NAME;
  OM_uint32 maj = gss_import_name(minor_status, &in, name_type, &imported);
  // A failed import leaves no name behind, so there is nothing to release on this path.
  if (GSS_ERROR(maj)) return maj;
  maj = gss_canonicalize_name(minor_status, imported, gss_mech_krb5, output_name);
  // The imported name is only an intermediate and is released whether or not canonicalization
  // worked. The separate variable keeps minor_status intact for the caller's error text.
  OM_uint32 ignored = 0;
  gss_release_name(&ignored, &imported);
  return maj;
}

int gssapi_client_init(gssapi_client_state* client, const char* spn, const char* username,
                       const char* password) {
  // These handles are overwritten without a release, so the record must be fresh or already
  // destroyed when this is called.
  client->cred = GSS_C_NO_CREDENTIAL;
  client->ctx = GSS_C_NO_CONTEXT;
  client->maj_stat =
      gssapi_canonicalize_name(&client->min_stat, spn, GSS_C_NT_HOSTBASED_SERVICE, &client->spn);
  if (GSS_ERROR(client->maj_stat)) return GSSAPI_ERROR;
  // The credential stays GSS_C_NO_CREDENTIAL, which tells gss_init_sec_context to use the default
  // initiator credential. A missing ticket therefore shows up in the first negotiate step, not
  // here.
  if (username == nullptr) return GSSAPI_OK;

  gss_name_t name = GSS_C_NO_NAME;
  client->maj_stat =
      gssapi_canonicalize_name(&client->min_stat, username, GSS_C_NT_USER_NAME, &name);
  if (GSS_ERROR(client->maj_stat)) return GSSAPI_ERROR;
  // The test is for null, not for empty: "" still takes the password path, with a zero-length
  // buffer. The length comes from strlen, so the password ends at its first NUL byte.
  if (password != nullptr) {
    gss_buffer_desc pw = gssapi_input_buffer(password, std::strlen(password));
    client->maj_stat = gss_acquire_cred_with_password(
        &client->min_stat, name, &pw, GSS_C_INDEFINITE, GSS_C_NO_OID_SET, GSS_C_INITIATE,
        &client->cred, nullptr, nullptr);
  } else {
    client->maj_stat = gss_acquire_cred(&client->min_stat, name, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                        GSS_C_INITIATE, &client->cred, nullptr, nullptr);
  }
  OM_uint32 ignored = 0;
  gss_release_name(&ignored, &name);
  return Result(client->maj_stat);
}

int gssapi_client_negotiate(gssapi_client_state* client, const void* input, size_t input_length,
                            std::vector<uint8_t>* output) {
  gss_buffer_desc in = gssapi_input_buffer(input, input_length);
  gss_buffer_desc out{0, nullptr};
  // The library creates the context on the first call, when ctx is GSS_C_NO_CONTEXT, and updates
  // the same handle on later calls. The target name and request flags are therefore passed
  // unchanged at every step.
  client->maj_stat = gss_init_sec_context(
      &client->min_stat, client->cred, &client->ctx, client->spn, GSS_C_NO_OID, kRequestFlags, 0,
      GSS_C_NO_CHANNEL_BINDINGS, &in, nullptr, &out, nullptr, nullptr);
  CopyAndRelease(&out, output);
  if (GSS_ERROR(client->maj_stat)) return GSSAPI_ERROR;
  return client->maj_stat == GSS_S_CONTINUE_NEEDED ? GSSAPI_CONTINUE : GSSAPI_OK;
}

int gssapi_client_username(gssapi_client_state* client, std::string* username) {
  gss_name_t name = GSS_C_NO_NAME;
  // Only the initiator name is requested; the null arguments skip the other context attributes.
  // The returned name belongs to this function and is released on both paths below.
  client->maj_stat = gss_inquire_context(&client->min_stat, client->ctx, &name, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr);
  if (GSS_ERROR(client->maj_stat)) return GSSAPI_ERROR;
  gss_buffer_desc text{0, nullptr};
  client->maj_stat = gss_display_name(&client->min_stat, name, &text, nullptr);
  OM_uint32 ignored = 0;
  if (GSS_ERROR(client->maj_stat)) {
    gss_release_name(&ignored, &name);
    return GSSAPI_ERROR;
  }
  // Clearing first means an empty display name yields an empty string, not the caller's earlier
  // contents.
  username->clear();
  if (text.length > 0) username->assign(static_cast<const char*>(text.value), text.length);
  gss_release_buffer(&ignored, &text);
  gss_release_name(&ignored, &name);
  return GSSAPI_OK;
}

int gssapi_client_wrap_msg(gssapi_client_state* client, const void* input, size_t input_length,
                           std::vector<uint8_t>* output) {
  gss_buffer_desc in = gssapi_input_buffer(input, input_length);
  gss_buffer_desc out{0, nullptr};
  // The third argument, 0, asks for no confidentiality: the message is protected against change
  // but not encrypted.
  client->maj_stat =
      gss_wrap(&client->min_stat, client->ctx, 0, GSS_C_QOP_DEFAULT, &in, nullptr, &out);
  CopyAndRelease(&out, output);
  return Result(client->maj_stat);
}

int gssapi_client_unwrap_msg(gssapi_client_state* client, const void* input, size_t input_length,
                             std::vector<uint8_t>* output) {
  gss_buffer_desc in = gssapi_input_buffer(input, input_length);
  gss_buffer_desc out{0, nullptr};
  client->maj_stat = gss_unwrap(&client->min_stat, client->ctx, &in, &out, nullptr, nullptr);
  CopyAndRelease(&out, output);
  return Result(client->maj_stat);
}

int gssapi_client_destroy(gssapi_client_state* client) {
  OM_uint32 ignored = 0;
  // Each handle is checked and then reset to its empty value, which lets an explicit close be
  // followed by the destructor without a double release.
  if (client->ctx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&ignored, &client->ctx, nullptr);
  if (client->spn != GSS_C_NO_NAME) gss_release_name(&ignored, &client->spn);
  if (client->cred != GSS_C_NO_CREDENTIAL) gss_release_cred(&ignored, &client->cred);
  client->ctx = GSS_C_NO_CONTEXT;
  client->spn = GSS_C_NO_NAME;
  client->cred = GSS_C_NO_CREDENTIAL;
  return GSSAPI_OK;
}

int gssapi_error_desc(OM_uint32 maj_stat, OM_uint32 min_stat, std::string* desc) {
  // The mechanism's minor code is usually more specific than the major one, and the code type must
  // match the status chosen, or the library would look it up in the wrong table.
  const bool mech = min_stat != 0;
  const OM_uint32 code = mech ? min_stat : maj_stat;
  const int type = mech ? GSS_C_MECH_CODE : GSS_C_GSS_CODE;
  OM_uint32 msg_ctx = 0;
  // The library leaves msg_ctx non-zero while more messages remain for the code. Each pass
  // replaces desc, so a status with two messages ends up with the second.
  do {
    OM_uint32 minor = 0;
    gss_buffer_desc text{0, nullptr};
    OM_uint32 maj = gss_display_status(&minor, code, type, GSS_C_NO_OID, &msg_ctx, &text);
    if (GSS_ERROR(maj)) return GSSAPI_ERROR;
    desc->clear();
    if (text.length > 0) desc->assign(static_cast<const char*>(text.value), text.length);
    gss_release_buffer(&minor, &text);
  } while (msg_ctx != 0);
  return GSSAPI_OK;
}

}  // namespace dravo::auth::gssapi
