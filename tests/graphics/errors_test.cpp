/*
 * Checks how library errors become C++ exceptions and who owns the reference behind them. An error
 * object is handed over with one reference, which the exception holds and gives up when it is
 * destroyed, and one particular error turns into a bad allocation instead. The last cases apply
 * the same exact counting to string atoms. The binding is started for each case, since errors and
 * atoms are made through the library.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "src/graphics/atom_ref.h"
#include "src/graphics/errors.h"
#include "tests/graphics/binding_fixture.h"

namespace {

using namespace Quor_T_NMT;
using daubly_test::Counters;

using ErrorsTest = daubly_test::StartedBinding;

// With no object behind it the error still answers every question: a fixed text, an empty
// component and ID 0, so IsError matches just that pair.
TEST_F(ErrorsTest, ErrorWithoutAnErrorObject) {
  const CQuorError error;
  EXPECT_STREQ(error.what(), "Invalid CQuorError");
  EXPECT_STREQ(error.Component().Text(), "");
  EXPECT_TRUE(error.IsError("", 0));
  EXPECT_FALSE(error.IsError("", 1));
  EXPECT_FALSE(error.IsError("Quor", 0));
}

TEST_F(ErrorsTest, ErrorReportsTheObjectsMessageComponentAndID) {
  const CQuorError error("Something broke", "Vexil", 0, 0, 0);
  EXPECT_STREQ(error.what(), "Something broke");
  EXPECT_STREQ(error.Component().Text(), "Vexil");
  EXPECT_TRUE(error.IsError("Vexil", 0));
  // The message stays readable while the error lives.
  const char* message = error.what();
  // Made while the first message pointer is held, to show that the text belongs to its own error
  // and not to a buffer the next one overwrites.
  const CQuorError other("Another", "Vexil", 0, 0, 0);
  EXPECT_STREQ(message, "Something broke");
  EXPECT_STREQ(CQuorError(uint32_t{1}).what(), "Out of memory");
}

// Component and ID must both match in full. "Tar" and "Tarnish" would pass a comparison of
// prefixes and "tarn" one that ignores case; all three must stay ordinary errors.
TEST_F(ErrorsTest, OnlyTarnOneIsOutOfMemory) {
  struct Case {
    const char* component;
    int32_t id;
    bool outOfMemory;
  };
  const Case cases[] = {
      {"Tarn", 1, true},   {"Tarn", 2, false}, {"Tarn", 0, false},   {"Vexil", 1, false},
      {"Tarnish", 1, false}, {"Tar", 1, false},  {"tarn", 1, false}, {"", 1, false},
  };
  const int32_t objects = Counters().liveObjects;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.component) + "/" + std::to_string(c.id));
    void* errorObject = QuorTestingNewError("the message", c.component, c.id);
    try {
      RaiseLibraryError(errorObject);
    } catch (const BadAllocation& error) {
      EXPECT_TRUE(c.outOfMemory);
      EXPECT_STREQ(error.what(), "bad allocation");
      // Released as the exception left.
      EXPECT_EQ(Counters().liveObjects, objects);
    } catch (const CQuorError& error) {
      EXPECT_FALSE(c.outOfMemory);
      EXPECT_STREQ(error.what(), "the message");
      EXPECT_EQ(error.ErrorObject(), errorObject);
      // Still the one reference the object was created with: RaiseLibraryError passes it to the
      // exception without adding its own.
      EXPECT_EQ(QuorTestingRefCount(errorObject), 1);
    }
    EXPECT_EQ(Counters().liveObjects, objects);
  }
}

TEST_F(ErrorsTest, CopyTakesAndReleasesTheErrorObjectOnceEach) {
  const int32_t objects = Counters().liveObjects;
  void* errorObject = QuorTestingNewError("copied", "Vexil", 3);
  const QuorTestingCounters before = Counters();
  {
    CQuorError original(errorObject);
    {
      CQuorError copy(original);
      EXPECT_EQ(QuorTestingRefCount(errorObject), 2);
      EXPECT_STREQ(copy.what(), "copied");
    }
    EXPECT_EQ(QuorTestingRefCount(errorObject), 1);
  }
  const QuorTestingCounters after = Counters();
  // The original adopts the creation reference and adds none, so the single add is the copy's.
  // Each of the two then releases once, which makes two releases for one add.
  EXPECT_EQ(after.errorAddRefs - before.errorAddRefs, 1u);
  EXPECT_EQ(after.errorReleases - before.errorReleases, 2u);
  EXPECT_EQ(after.liveObjects, objects);
  EXPECT_EQ(after.overReleases, before.overReleases);
}

TEST_F(ErrorsTest, RaiseQuorErrorMakesALibraryError) {
  try {
    RaiseQuorError("couldn't get signature", "");
  } catch (const CQuorError& error) {
    EXPECT_STREQ(error.what(), "couldn't get signature");
    EXPECT_TRUE(error.IsError("", 0));
    EXPECT_EQ(QuorTestingRefCount(error.ErrorObject()), 1);
  }
}

TEST_F(ErrorsTest, TarnExceptionAndOutOfMemoryTexts) {
  EXPECT_STREQ(TarnException().what(), "Math overflow exception");
  const TarnException copy = TarnException();
  EXPECT_STREQ(copy.what(), "Math overflow exception");
  try {
    RaiseOutOfMemory();
  } catch (const std::bad_alloc& error) {
    EXPECT_STREQ(error.what(), "bad allocation");
  }
}

TEST_F(ErrorsTest, FailedAtomRaisesOutOfMemory) {
  // With 0 the very next atom fails. The keys were already made when the fixture started the
  // binding, so the fault falls on the AtomRef below.
  QuorTestingFailStringAtomsAfter(0);
  EXPECT_THROW(AtomRef("key"), std::bad_alloc);
}

TEST_F(ErrorsTest, AtomsOfOneTextShareTheirTextAndCountExactly) {
  const int32_t atoms = Counters().liveAtomRefs;
  {
    AtomRef first("shared text");
    AtomRef second("shared text");
    EXPECT_EQ(first.Text(), second.Text());
    AtomRef copy(first);
    AtomRef counted(first.Atom(), false);
    // Passing true adopts the reference second already holds, while false above takes a new one.
    // Second must then forget its atom, or both would release the same reference. That leaves
    // four: first, copy, counted and adopted.
    AtomRef adopted(second.Atom(), true);
    second.Forget();
    EXPECT_EQ(Counters().liveAtomRefs, atoms + 4);
  }
  EXPECT_EQ(Counters().liveAtomRefs, atoms);
}

}  // namespace
