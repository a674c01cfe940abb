// Option records of the configurable codecs. Every option is tri-state: absent
// (std::nullopt) or present with true or false. A codec constructor merges any
// number of records (later present options win, absent records are skipped)
// and copies each present option into its own boolean field. Records are plain
// values owned by whoever built them; merging never changes its inputs.
#pragma once

#include <optional>
#include <vector>

namespace dravo::bsonoptions {

struct ByteSliceCodecOptions {
  // A null byte sequence is encoded as empty binary data instead of BSON null.
  std::optional<bool> EncodeNilAsEmpty;
  ByteSliceCodecOptions& SetEncodeNilAsEmpty(bool b);
};

struct EmptyInterfaceCodecOptions {
  // Binary data of subtype 0x00 or 0x02 in an any-value slot becomes a byte
  // sequence instead of a Binary.
  std::optional<bool> DecodeBinaryAsSlice;
  EmptyInterfaceCodecOptions& SetDecodeBinaryAsSlice(bool b);
};

struct MapCodecOptions {
  // A non-empty destination map is emptied before a document is decoded into it.
  std::optional<bool> DecodeZerosMap;
  // A null map is encoded as an empty document instead of BSON null.
  std::optional<bool> EncodeNilAsEmpty;
  // Keys are encoded as their default text form; decoding then skips the key
  // hook and accepts floating-point keys.
  std::optional<bool> EncodeKeysWithStringer;
  MapCodecOptions& SetDecodeZerosMap(bool b);
  MapCodecOptions& SetEncodeNilAsEmpty(bool b);
  MapCodecOptions& SetEncodeKeysWithStringer(bool b);
};

struct SliceCodecOptions {
  // A null sequence is encoded as an empty array instead of BSON null.
  std::optional<bool> EncodeNilAsEmpty;
  SliceCodecOptions& SetEncodeNilAsEmpty(bool b);
};

struct StringCodecOptions {
  // An ObjectID decoded into a text becomes its hexadecimal form; when false
  // the text holds the 12 raw bytes. Defaults to true.
  std::optional<bool> DecodeObjectIDAsHex;
  StringCodecOptions& SetDecodeObjectIDAsHex(bool b);
};

struct StructCodecOptions {
  // Reset the record to zero before decoding into it.
  std::optional<bool> DecodeZeroStruct;
  // Reset a record with inlined fields to its deep zero value before decoding.
  std::optional<bool> DecodeDeepZeroInline;
  // An omitempty record field is left out when all its exported fields are zero.
  std::optional<bool> EncodeOmitDefaultStruct;
  // Fields with non-exported names take part too.
  std::optional<bool> AllowUnexportedFields;
  // A key an inlined record repeats goes to the field nearest the outer record;
  // when false any repeated key fails. Defaults to true.
  std::optional<bool> OverwriteDuplicatedInlinedFields;
  StructCodecOptions& SetDecodeZeroStruct(bool b);
  StructCodecOptions& SetDecodeDeepZeroInline(bool b);
  StructCodecOptions& SetEncodeOmitDefaultStruct(bool b);
  StructCodecOptions& SetOverwriteDuplicatedInlinedFields(bool b);
  StructCodecOptions& SetAllowUnexportedFields(bool b);
};

struct TimeCodecOptions {
  // Decoded times are given in the local zone instead of UTC.
  std::optional<bool> UseLocalTimeZone;
  TimeCodecOptions& SetUseLocalTimeZone(bool b);
};

struct UIntCodecOptions {
  // uint and uint32 values up to 2,147,483,647 are written as 32-bit integers
  // even without the context's MinSize.
  std::optional<bool> EncodeToMinSize;
  UIntCodecOptions& SetEncodeToMinSize(bool b);
};

// New records with every option absent.
ByteSliceCodecOptions ByteSliceCodec();
EmptyInterfaceCodecOptions EmptyInterfaceCodec();
MapCodecOptions MapCodec();
SliceCodecOptions SliceCodec();
TimeCodecOptions TimeCodec();
UIntCodecOptions UIntCodec();

// The merge of `opts` in order (null entries are skipped): each option takes
// the value of the last record that has it present, else its starting value
// (absent, except DecodeObjectIDAsHex and OverwriteDuplicatedInlinedFields,
// which start present and true).
ByteSliceCodecOptions MergeByteSliceCodecOptions(
    const std::vector<const ByteSliceCodecOptions*>& opts);
EmptyInterfaceCodecOptions MergeEmptyInterfaceCodecOptions(
    const std::vector<const EmptyInterfaceCodecOptions*>& opts);
MapCodecOptions MergeMapCodecOptions(const std::vector<const MapCodecOptions*>& opts);
SliceCodecOptions MergeSliceCodecOptions(const std::vector<const SliceCodecOptions*>& opts);
StringCodecOptions MergeStringCodecOptions(const std::vector<const StringCodecOptions*>& opts);
StructCodecOptions MergeStructCodecOptions(const std::vector<const StructCodecOptions*>& opts);
TimeCodecOptions MergeTimeCodecOptions(const std::vector<const TimeCodecOptions*>& opts);
UIntCodecOptions MergeUIntCodecOptions(const std::vector<const UIntCodecOptions*>& opts);

}  // namespace dravo::bsonoptions
