/*
 * Builds option records and merges lists of them into one. Setters mark an option as present, and
 * the merge functions walk their list in order, letting Take copy only present options over the
 * result so far. Each merge fills a fresh local record returned by value, so the records passed in
 * are only read. Two merges seed an option with true before the loop; the other options start
 * absent.
 */
#include "dravo-driver/bson/bsonoptions/bsonoptions.h"

namespace dravo::bsonoptions {
namespace {

// Tests presence, not the value: a src holding false still replaces a dst holding true, while an
// empty src leaves dst alone. Plain assignment would let a record that never mentions an option
// erase an earlier choice.
void Take(std::optional<bool>& dst, const std::optional<bool>& src) {
  if (src.has_value()) dst = src;
}

}  // namespace

// Passing false makes the option present, which differs from leaving it unset: in a merge it
// overrides an earlier true. The reference returned is to this same record, so calls can be
// chained.
ByteSliceCodecOptions& ByteSliceCodecOptions::SetEncodeNilAsEmpty(bool b) {
  EncodeNilAsEmpty = b;
  return *this;
}
EmptyInterfaceCodecOptions& EmptyInterfaceCodecOptions::SetDecodeBinaryAsSlice(bool b) {
  DecodeBinaryAsSlice = b;
  return *this;
}
MapCodecOptions& MapCodecOptions::SetDecodeZerosMap(bool b) {
  DecodeZerosMap = b;
  return *this;
}
MapCodecOptions& MapCodecOptions::SetEncodeNilAsEmpty(bool b) {
  EncodeNilAsEmpty = b;
  return *this;
}
MapCodecOptions& MapCodecOptions::SetEncodeKeysWithStringer(bool b) {
  EncodeKeysWithStringer = b;
  return *this;
}
SliceCodecOptions& SliceCodecOptions::SetEncodeNilAsEmpty(bool b) {
  EncodeNilAsEmpty = b;
  return *this;
}
StringCodecOptions& StringCodecOptions::SetDecodeObjectIDAsHex(bool b) {
  DecodeObjectIDAsHex = b;
  return *this;
}
StructCodecOptions& StructCodecOptions::SetDecodeZeroStruct(bool b) {
  DecodeZeroStruct = b;
  return *this;
}
StructCodecOptions& StructCodecOptions::SetDecodeDeepZeroInline(bool b) {
  DecodeDeepZeroInline = b;
  return *this;
}
StructCodecOptions& StructCodecOptions::SetEncodeOmitDefaultStruct(bool b) {
  EncodeOmitDefaultStruct = b;
  return *this;
}
StructCodecOptions& StructCodecOptions::SetOverwriteDuplicatedInlinedFields(bool b) {
  OverwriteDuplicatedInlinedFields = b;
  return *this;
}
StructCodecOptions& StructCodecOptions::SetAllowUnexportedFields(bool b) {
  AllowUnexportedFields = b;
  return *this;
}
TimeCodecOptions& TimeCodecOptions::SetUseLocalTimeZone(bool b) {
  UseLocalTimeZone = b;
  return *this;
}
UIntCodecOptions& UIntCodecOptions::SetEncodeToMinSize(bool b) {
  EncodeToMinSize = b;
  return *this;
}

// The empty braces give a record whose optionals hold no value.
ByteSliceCodecOptions ByteSliceCodec() { return {}; }
EmptyInterfaceCodecOptions EmptyInterfaceCodec() { return {}; }
MapCodecOptions MapCodec() { return {}; }
SliceCodecOptions SliceCodec() { return {}; }
TimeCodecOptions TimeCodec() { return {}; }
UIntCodecOptions UIntCodec() { return {}; }

ByteSliceCodecOptions MergeByteSliceCodecOptions(
    const std::vector<const ByteSliceCodecOptions*>& opts) {
  ByteSliceCodecOptions out;
  for (const auto* o : opts) {
    if (o != nullptr) Take(out.EncodeNilAsEmpty, o->EncodeNilAsEmpty);
  }
  return out;
}

EmptyInterfaceCodecOptions MergeEmptyInterfaceCodecOptions(
    const std::vector<const EmptyInterfaceCodecOptions*>& opts) {
  EmptyInterfaceCodecOptions out;
  for (const auto* o : opts) {
    if (o != nullptr) Take(out.DecodeBinaryAsSlice, o->DecodeBinaryAsSlice);
  }
  return out;
}

MapCodecOptions MergeMapCodecOptions(const std::vector<const MapCodecOptions*>& opts) {
  MapCodecOptions out;
  for (const auto* o : opts) {
    if (o == nullptr) continue;
    // Options are taken one by one, so the result can mix records: DecodeZerosMap true from the
    // first and EncodeNilAsEmpty false from the second both end up present.
    Take(out.DecodeZerosMap, o->DecodeZerosMap);
    Take(out.EncodeNilAsEmpty, o->EncodeNilAsEmpty);
    Take(out.EncodeKeysWithStringer, o->EncodeKeysWithStringer);
  }
  return out;
}

SliceCodecOptions MergeSliceCodecOptions(const std::vector<const SliceCodecOptions*>& opts) {
  SliceCodecOptions out;
  for (const auto* o : opts) {
    if (o != nullptr) Take(out.EncodeNilAsEmpty, o->EncodeNilAsEmpty);
  }
  return out;
}

StringCodecOptions MergeStringCodecOptions(const std::vector<const StringCodecOptions*>& opts) {
  StringCodecOptions out;
  // Set before the loop so that it acts as a default: a record with false still replaces it,
  // whereas setting it afterwards would override the caller.
  out.DecodeObjectIDAsHex = true;
  for (const auto* o : opts) {
    if (o != nullptr) Take(out.DecodeObjectIDAsHex, o->DecodeObjectIDAsHex);
  }
  return out;
}

StructCodecOptions MergeStructCodecOptions(const std::vector<const StructCodecOptions*>& opts) {
  StructCodecOptions out;
  // The only option here that is present even for an empty list; the other four stay absent until
  // a record sets them.
  out.OverwriteDuplicatedInlinedFields = true;
  for (const auto* o : opts) {
    if (o == nullptr) continue;
    Take(out.DecodeZeroStruct, o->DecodeZeroStruct);
    Take(out.DecodeDeepZeroInline, o->DecodeDeepZeroInline);
    Take(out.EncodeOmitDefaultStruct, o->EncodeOmitDefaultStruct);
    Take(out.AllowUnexportedFields, o->AllowUnexportedFields);
    Take(out.OverwriteDuplicatedInlinedFields, o->OverwriteDuplicatedInlinedFields);
  }
  return out;
}

TimeCodecOptions MergeTimeCodecOptions(const std::vector<const TimeCodecOptions*>& opts) {
  TimeCodecOptions out;
  for (const auto* o : opts) {
    if (o != nullptr) Take(out.UseLocalTimeZone, o->UseLocalTimeZone);
  }
  return out;
}

UIntCodecOptions MergeUIntCodecOptions(const std::vector<const UIntCodecOptions*>& opts) {
  UIntCodecOptions out;
  for (const auto* o : opts) {
    // For records holding true, absent and false in that order, the running result is true, true,
    // false.
    if (o != nullptr) Take(out.EncodeToMinSize, o->EncodeToMinSize);
  }
  return out;
}

}  // namespace dravo::bsonoptions
