// The default registrations: every registry the system builds encodes and
// decodes through these encoders, decoders and codecs. The shared codec
// instances are made once, on first use, and are immutable (the pointer codec
// guards its own cache); registration fills a builder that one thread owns.
#pragma once

#include <memory>

#include "dravo-driver/bson/bsoncodec/registry.h"
#include "dravo-driver/bson/bsoncodecdefaults/array_codec.h"
#include "dravo-driver/bson/bsoncodecdefaults/byte_slice_codec.h"
#include "dravo-driver/bson/bsoncodecdefaults/default_value_decoders.h"
#include "dravo-driver/bson/bsoncodecdefaults/default_value_encoders.h"
#include "dravo-driver/bson/bsoncodecdefaults/empty_interface_codec.h"
#include "dravo-driver/bson/bsoncodecdefaults/map_codec.h"
#include "dravo-driver/bson/bsoncodecdefaults/pointer_codec.h"
#include "dravo-driver/bson/bsoncodecdefaults/slice_codec.h"
#include "dravo-driver/bson/bsoncodecdefaults/string_codec.h"
#include "dravo-driver/bson/bsoncodecdefaults/time_codec.h"
#include "dravo-driver/bson/bsoncodecdefaults/uint_codec.h"

namespace dravo::bsoncodec {

// The shared default instances, made without options.
const std::shared_ptr<const ArrayCodec>& defaultArrayCodec();
const std::shared_ptr<const ByteSliceCodec>& defaultByteSliceCodec();
const std::shared_ptr<const EmptyInterfaceCodec>& defaultEmptyInterfaceCodec();
const std::shared_ptr<const MapCodec>& defaultMapCodec();
const std::shared_ptr<const SliceCodec>& defaultSliceCodec();
const std::shared_ptr<const StringCodec>& defaultStringCodec();
const std::shared_ptr<const TimeCodec>& defaultTimeCodec();
const std::shared_ptr<const UIntCodec>& defaultUIntCodec();

// A builder holding the default encoders, then the default decoders (the raw
// Raw/RawValue codecs are added by the bson layer's NewRegistryBuilder).
RegistryBuilder NewRegistryBuilder();

// Makes the descriptions of the types this layer adds (raw documents, Time,
// URL, JSONNumber), so that values of them held in any-value slots are
// recognised before any of them was otherwise named; the fundamental and
// primitive types are described when the codecs start. Registration calls
// it; calling it again does nothing.
void DescribeDefaultTypes();

}  // namespace dravo::bsoncodec
