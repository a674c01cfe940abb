#include "dravo-driver/bson/bsonrw/mode.h"

#include <gtest/gtest.h>

namespace dravo::bsonrw {
namespace {

TEST(ModeTest, NamesOfKnownAndUnknownModes) {
  EXPECT_EQ(String(mode::mElement), "ElementMode");
  EXPECT_EQ(String(mode::mSpacer), "CodeWithScopeSpacerFrame");
  EXPECT_EQ(TypeString(mode::mSpacer), "CodeWithScopeSpacer");
  EXPECT_EQ(String(mode::kNone), "UnknownMode");
  EXPECT_EQ(TypeString(mode::kNone), "Unknown");
  EXPECT_EQ(String(static_cast<mode>(9)), "UnknownMode");
  EXPECT_EQ(TypeString(static_cast<mode>(-1)), "Unknown");
}

struct TransitionCase {
  std::string name;
  mode parent, current, destination;
  std::vector<mode> modes;
  std::string action;
  std::string want;
};

TEST(TransitionErrorTest, MessageListsAllowedModes) {
  const std::vector<TransitionCase> cases = {
      {"ReadValue",
       mode::mElement,
       mode::mDocument,
       mode::mValue,
       {mode::mArray},
       "read",
       "ReadValue can only read a Value while positioned on a Array but is positioned on a "
       "Document with parent Element"},
      {"Skip",
       mode::kNone,
       mode::mTopLevel,
       mode::kNone,
       {mode::mElement, mode::mValue},
       "read",
       "Skip can only read while positioned on a Element or Value but is positioned on a "
       "TopLevel"},
      {"ReadDocument",
       mode::mElement,
       mode::mArray,
       mode::mDocument,
       {mode::mTopLevel, mode::mElement, mode::mValue},
       "read",
       "ReadDocument can only read a Document while positioned on a TopLevel, Element, or "
       "Value but is positioned on a Array with parent Element"},
      {"WriteArrayElement",
       mode::kNone,
       mode::mTopLevel,
       mode::mValue,
       {mode::mArray},
       "write",
       "WriteArrayElement can only write a Value while positioned on a Array but is positioned "
       "on a TopLevel"},
      {"ReadArray",
       mode::kNone,
       static_cast<mode>(42),
       mode::mArray,
       {mode::mElement, mode::mValue, mode::mTopLevel, mode::mArray},
       "read",
       "ReadArray can only read a Array while positioned on a Element, Value, TopLevel, or "
       "Array but is positioned on a Unknown"},
  };
  for (const TransitionCase& c : cases) {
    Status s = NewTransitionError(c.name, c.parent, c.current, c.destination, c.modes, c.action);
    EXPECT_EQ(s.ToString(), c.want);
    const TransitionError* te = s.As<TransitionError>();
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(te->name(), c.name);
    EXPECT_EQ(te->current(), c.current);
    EXPECT_EQ(te->action(), c.action);
  }
}

}  // namespace
}  // namespace dravo::bsonrw
