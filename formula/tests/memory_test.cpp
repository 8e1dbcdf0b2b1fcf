// Memory shortage in the growable array and the variable lists. This program
// is linked with the C allocator wrapped, so a test can make the next
// allocations fail.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "formula/grow_array.h"
#include "formula/interpret.h"

// With the allocator wrapped at link time, these names reach the real malloc and realloc, while
// every other call in the program lands in the __wrap_ functions below.
extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_realloc(void* block, std::size_t size);

namespace {

// Read by both wrappers; memory_shortage sets it for one scope.
bool allocations_fail = false;

// Makes every malloc and realloc of this program fail while it lives.
struct memory_shortage {
  // Tying the flag to a scope resets it on every way out, including an ASSERT that returns from
  // the test early.
  memory_shortage() { allocations_fail = true; }
  ~memory_shortage() { allocations_fail = false; }
};

}  // namespace

// While the flag is set every request fails; otherwise it is passed on unchanged.
extern "C" void* __wrap_malloc(std::size_t size) {
  return allocations_fail ? nullptr : __real_malloc(size);
}

extern "C" void* __wrap_realloc(void* block, std::size_t size) {
  return allocations_fail ? nullptr : __real_realloc(block, size);
}

namespace {

// Two pushes fill a capacity of 2, so the third push and the grow must reallocate, and both fail.
// push then returns 0 and grow returns nullptr, while the handle, count and elements stay as they
// were.
TEST(FormulaMemoryShortage, FailedPushKeepsTheArray) {
  void* handle = nullptr;
  ASSERT_TRUE(grow_array_create(&handle, sizeof(std::int32_t), 2));
  for (std::int32_t i = 1; i <= 2; ++i) ASSERT_EQ(i, grow_array_push(&handle, &i));
  void* before = handle;
  {
    memory_shortage shortage;
    std::int32_t element = 3;
    EXPECT_EQ(0, grow_array_push(&handle, &element));
    EXPECT_EQ(nullptr, grow_array_grow(&handle, 1));
  }
  EXPECT_EQ(before, handle);
  EXPECT_EQ(2, grow_array_count(handle));
  EXPECT_EQ(2, static_cast<std::int32_t*>(handle)[1]);
  std::int32_t element = 3;
  EXPECT_EQ(3, grow_array_push(&handle, &element));
  grow_array_free(&handle);

  // create clears the handle even when it fails, so a stale value such as 1 does not survive.
  memory_shortage shortage;
  void* fresh = reinterpret_cast<void*>(1);
  EXPECT_FALSE(grow_array_create(&fresh, 4, 2));
  EXPECT_EQ(nullptr, fresh);
}

TEST(FormulaMemoryShortage, AssignmentThatCannotBeStoredFailsTheEvaluation) {
  for (interp_settings settings : {interp_settings::dialog_library, interp_settings::plug_in}) {
    SCOPED_TRACE(settings == interp_settings::plug_in ? "plug-in" : "dialogs");
    VL_simp_interpret interpreter(nullptr, nullptr, settings);
    ASSERT_EQ(0, define_pi(&interpreter));
    double value = 0;
    ASSERT_TRUE(interpreter.interpret_evaluate("a=2", &value));  // capacity 2 is now full
    {
      memory_shortage shortage;
      value = -1;
      // a=7 changes an existing variable and needs no memory, but c=3 adds one. The evaluation
      // therefore fails with code 9 at 4, where that statement starts, and value keeps -1.
      EXPECT_FALSE(interpreter.interpret_evaluate("a=7;c=3;c*2", &value));
      EXPECT_EQ(-1, value);
      EXPECT_EQ(9, interpreter.last_error().code);
      EXPECT_EQ(4, interpreter.last_error().position);
      EXPECT_FALSE(interpreter.interpret_set_variable("d", 1));
      // Changing an existing variable needs no memory.
      EXPECT_TRUE(interpreter.interpret_set_variable("a", 5));
    }
    // Nothing stored before was lost.
    ASSERT_TRUE(interpreter.interpret_evaluate("a*pi", &value));
    EXPECT_DOUBLE_EQ(5 * 3.141592653589793, value);
    // c was never stored, so it is unknown now, yet the same assignment works once memory is back.
    EXPECT_FALSE(interpreter.interpret_evaluate("c", &value));
    EXPECT_EQ(6, interpreter.last_error().code);
    ASSERT_TRUE(interpreter.interpret_evaluate("c=3;c*2", &value));
    EXPECT_EQ(6.0, value);
  }
}

TEST(FormulaMemoryShortage, ListMadeWithoutMemoryWorksOnceMemoryIsBack) {
  std::unique_ptr<VL_simp_intprt_var_list> list;
  {
    memory_shortage shortage;
    // The list is made during the shortage; its first add gets no block, so it returns 0 and the
    // count stays 0.
    list = std::make_unique<VL_simp_intprt_var_list>();
    EXPECT_EQ(0, list->var_list_add("a", 1));
    EXPECT_EQ(0, list->var_list_count());
  }
  // The same list accepts the add once memory is back and returns count 1.
  EXPECT_EQ(1, list->var_list_add("a", 1));
  double value = 0;
  EXPECT_TRUE(list->var_list_get("a", &value));
  EXPECT_EQ(1.0, value);
}

}  // namespace
