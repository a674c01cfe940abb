/*
 * Refuses each engine call with one shared error, while String still names the states.
 */
#include "dravo-driver/x/dravo/driver/dravocrypt/dravocrypt.h"

namespace dravo::dravocrypt {

// The status is allocated once and never freed, so the reference stays valid even while other
// statics are destroyed at exit.
const Status& ErrNotEnabled() {
  static const Status* const kErr =
      new Status(NewError("client-side encryption not enabled. add the cse build tag to support"));
  return *kErr;
}

std::string_view String(State s) {
  switch (s) {
    case State::StateError:
      return "Error";
    case State::NeedDravoCollInfo:
      return "NeedDravoCollInfo";
    case State::NeedDravoMarkings:
      return "NeedDravoMarkings";
    case State::NeedDravoKeys:
      return "NeedDravoKeys";
    case State::NeedKms:
      return "NeedKms";
    case State::Ready:
      return "Ready";
    case State::Done:
      return "Done";
  }
  // Reached by integers cast to State that match no enumerator.
  return "Unknown State";
}

Result<bsoncore::Buffer> DravoCrypt::Encrypt(std::string_view, bsoncore::Document) {
  return ErrNotEnabled();
}
Result<bsoncore::Buffer> DravoCrypt::Decrypt(bsoncore::Document) { return ErrNotEnabled(); }
// Close refuses too, so callers see an error even here.
Status DravoCrypt::Close() { return ErrNotEnabled(); }

}  // namespace dravo::dravocrypt
