#include "formula/agree.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "formula/interpret.h"

namespace formula {

namespace {

constexpr double pi_value = 3.141592653589793;

std::unique_ptr<VL_simp_interpret> interpreter_holding_pi(interp_settings settings)
{
  auto interpreter = std::make_unique<VL_simp_interpret>(
      nullptr, settings == interp_settings::dialog_library ? "{}" : nullptr, settings);
  define_pi(interpreter.get());
  return interpreter;
}

// Whether the interpreter holds pi and nothing else, as it was made: a
// formula that assigned a variable (pi included) leaves it otherwise.
bool holds_only_pi(VL_simp_interpret& interpreter)
{
  const VL_simp_intprt_var_list& own = interpreter.engine().own_variables();
  if (own.var_list_count() != 1)
    return false;
  const intprt_var_entry* e = own.var_list_entry(0);
  const double pi = pi_value;
  return e && std::strcmp(e->name, "pi") == 0 && std::memcmp(&e->value, &pi, sizeof pi) == 0;
}

// One interpreter of each settings profile kept for the evaluations that
// follow, as long as it holds only pi when one ends; it is lent to one
// evaluation at a time, and an evaluation that finds it lent makes its own.
struct kept_interpreter {
  std::atomic<bool> lent{false};
  std::unique_ptr<VL_simp_interpret> interpreter;
};

kept_interpreter& kept_for(interp_settings settings)
{
  static kept_interpreter dialog_library, plug_in;
  return settings == interp_settings::dialog_library ? dialog_library : plug_in;
}

class borrowed_interpreter {
public:
  explicit borrowed_interpreter(interp_settings settings) : kept_(kept_for(settings))
  {
    if (kept_.lent.exchange(true, std::memory_order_acquire)) {
      own_ = interpreter_holding_pi(settings);
      interpreter_ = own_.get();
      return;
    }
    borrowed_ = true;
    try {
      if (!kept_.interpreter)
        kept_.interpreter = interpreter_holding_pi(settings);
    } catch (...) {
      kept_.lent.store(false, std::memory_order_release);
      throw;
    }
    interpreter_ = kept_.interpreter.get();
  }
  ~borrowed_interpreter()
  {
    if (!borrowed_)
      return;
    if (spoiled_ || !holds_only_pi(*kept_.interpreter))
      kept_.interpreter.reset();
    kept_.lent.store(false, std::memory_order_release);
  }
  borrowed_interpreter(const borrowed_interpreter&) = delete;
  borrowed_interpreter& operator=(const borrowed_interpreter&) = delete;
  VL_simp_interpret& operator*() const { return *interpreter_; }
  // Only an evaluation that ran to its end keeps the interpreter: one that
  // failed or threw may have left it halfway through its work, and the
  // next evaluation gets a fresh one.
  void finished() { spoiled_ = false; }

private:
  kept_interpreter& kept_;
  std::unique_ptr<VL_simp_interpret> own_;
  VL_simp_interpret* interpreter_ = nullptr;
  bool borrowed_ = false;
  bool spoiled_ = true;
};

// Whether the text holds "GDZIE" in any letter case: a text without it is
// what rewrite_where_clause would make of it.
bool may_have_where_clause(const std::string& text)
{
  const std::size_t n = text.size();
  for (std::size_t i = 0; i + 5 <= n; ++i)
    if ((text[i] | 0x20) == 'g' && (text[i + 1] | 0x20) == 'd' && (text[i + 2] | 0x20) == 'z' &&
        (text[i + 3] | 0x20) == 'i' && (text[i + 4] | 0x20) == 'e')
      return true;
  return false;
}

} // namespace

bool evaluate_alone(const std::string& text, interp_settings settings, double& value)
{
  std::unique_ptr<char[]> rewritten;
  if (may_have_where_clause(text))
    rewritten = rewrite_where_clause(text.c_str());
  borrowed_interpreter interpreter(settings);
  double v = 0;
  if (!(*interpreter).interpret_evaluate(rewritten ? rewritten.get() : text.c_str(), &v))
    return false;
  interpreter.finished();
  if (!std::isfinite(v))
    return false;
  value = v;
  return true;
}

double steps_of(double value, int decimals)
{
  const double steps = std::floor(std::fabs(value) * std::pow(10.0, decimals) + 0.5000001);
  return value < 0 ? -steps : steps;
}

std::optional<std::string> agreeing_formula(const formula_printer& print, double target, int decimals,
                                            interp_settings settings)
{
  return agreeing_formula_of(print, target, decimals, settings);
}

} // namespace formula
