// The element check and the subscript failure: the bounds are inclusive,
// and the failure's diagnostic, status and closing are exact.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/runtime.h"
#include "runtime/test_support.h"

namespace {

using runtime::Subscript;
using runtime_test::ChildOutcome;
using runtime_test::run_in_child;

void close_streams_trace() { runtime_test::trace("close streams"); }
void finish_console_trace() { runtime_test::trace("finish console"); }

// subscript_failure does not return, so each case runs in its own child process, and the
// diagnostic, the status and the closing steps are judged from outside.
TEST(SubscriptFailure, ComposesTheFirstLineAndEndsWithAWarning) {
  struct Case {
    const char* table;
    Subscript subscripts[2];
    int count;
    const char* first_line;
  };
  // FLOW passes a count of 1, so its empty second subscript must not be printed. The lower-case
  // jcode must come out in capitals, and INT32_MIN must keep all its digits.
  const Case cases[] = {
      {"RESULT",
       {{1, 1, 12}, {-50, 1, 150}},
       2,
       "The subscript or substring RESULT is out of the specified range (reference value: 1,-50, "
       "specification value: 1:12,1:150)."},
      {"JCODE",
       {{3, 1, 12}, {151, 1, 150}},
       2,
       "The subscript or substring JCODE is out of the specified range (reference value: 3,151, "
       "specification value: 1:12,1:150)."},
      {"FLOW",
       {{13, 1, 12}, {}},
       1,
       "The subscript or substring FLOW is out of the specified range (reference value: 13, "
       "specification value: 1:12)."},
      {"jcode",
       {{1, 1, 12}, {INT32_MIN, 1, 150}},
       2,
       "The subscript or substring JCODE is out of the specified range (reference value: 1,-2147483648, "
       "specification value: 1:12,1:150)."},
  };
  for (const Case& c : cases) {
    const ChildOutcome outcome = run_in_child([&] {
      runtime::set_close_streams(close_streams_trace);
      runtime::set_finish_console(finish_console_trace);
      runtime::subscript_failure(c.table, c.subscripts, c.count, "merge of a monthly flow record");
    });
    EXPECT_TRUE(outcome.exited);
    // A subscript failure has the level of a warning, and that level is the exit status.
    EXPECT_EQ(outcome.status, 4);
    EXPECT_EQ(outcome.err,
              std::string(c.first_line) + "\nLocation: merge of a monthly flow record (warning, level 4).\n");
    EXPECT_EQ(outcome.out, "close streams\nfinish console\n");
  }
}

// The bounds are 1 to 12 and 1 to 150. The cases take values on the bounds and just outside them,
// and in each failing case only one subscript is wrong, so a check that skipped either one would
// be noticed.
TEST(ElementCheck, BoundsAreInclusiveAndEverySubscriptIsChecked) {
  struct Case {
    int32_t month;
    int32_t year_index;
    bool passes;
  };
  const Case cases[] = {
      {1, 1, true},  {12, 150, true}, {0, 1, false},   {13, 1, false},
      {1, 0, false}, {1, 151, false}, {12, -1, false}, {INT32_MAX, 1, false},
  };
  for (const Case& c : cases) {
    const ChildOutcome outcome = run_in_child([&] {
      const Subscript subscripts[2] = {{c.month, 1, 12}, {c.year_index, 1, 150}};
      // A failed check ends the child here with status 4; only a check that returns reaches the
      // exit with 0 below.
      runtime::check_element("RESULT", subscripts, 2, "here");
      ::_exit(0);  // passed
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, c.passes ? 0 : 4) << c.month << "," << c.year_index;
    // A passing check must also be silent: standard error is empty exactly when the case passes.
    EXPECT_EQ(outcome.err.empty(), c.passes);
  }
}

}  // namespace
