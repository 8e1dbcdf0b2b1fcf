// Evaluation speed of the formulas measuring commands produce: the length of
// a 2000-point line chain (2000 terms) and a typical area with a
// where-clause. "plug-in path" is what the plug-in does per formula: rewrite
// the wide text, make an interpreter, define pi, convert and evaluate.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "formula/interpret.h"

namespace {

// Each loop pass appends one sqrt distance term, so points-1 terms result; for i=1, x goes from 0
// to 1.75 (1.25 + 1*0.5) and y stays 0 because (1 % 3) - 1 is 0.
std::string line_chain(int points) {
  std::string formula;
  double x = 0, y = 0;
  for (int i = 1; i < points; ++i) {
    double nx = x + 1.25 + (i % 7) * 0.5;
    double ny = y + ((i % 3) - 1) * 0.75;
    // The separator is added only before a term that is not the first, so the formula has no
    // leading "+".
    if (!formula.empty()) formula += "+";
    formula += "sqrt((" + formula::print_fixed(nx) + "-" + formula::print_fixed(x) + ")^2+(" +
               formula::print_fixed(ny) + "-" + formula::print_fixed(y) + ")^2)";
    x = nx;
    y = ny;
  }
  return formula;
}

const char* const measurement = "(12.5000000000+3.2500000000)*h GDZIE h=2.8000000000";

// Each byte becomes one wide character unchanged, which fits the ASCII formulas used here.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

void evaluate_reused(benchmark::State& state, const std::string& text) {
  // The interpreter is built once outside the timed loop, so each iteration times only the rewrite
  // and the evaluation.
  VL_simp_interpret interpreter(nullptr, "{}", interp_settings::dialog_library);
  define_pi(&interpreter);
  for (auto _ : state) {
    auto rewritten = rewrite_where_clause(text.c_str());
    double value = 0;
    bool ok = interpreter.interpret_evaluate(rewritten.get(), &value);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(value);
  }
  // Both paths count the narrow text length, so their byte rates compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
}

void evaluate_plugin_path(benchmark::State& state, const std::string& text) {
  std::wstring wide = widen(text);
  for (auto _ : state) {
    auto rewritten = rewrite_where_clause(wide.c_str());
    // Building the interpreter inside the loop puts construction and pi setup into each timed
    // iteration.
    VL_simp_interpret interpreter(nullptr, nullptr, interp_settings::plug_in);
    define_pi(&interpreter);
    double value = 0;
    bool ok = interpreter.interpret_evaluate_wide(rewritten.get(), &value);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * text.size());
}

void BM_LineChain2000_Dialogs(benchmark::State& state) {
  // The static string is built once, outside any timing, and kept across repeated runs.
  static const std::string text = line_chain(2001);
  evaluate_reused(state, text);
}

void BM_LineChain2000_PlugInPath(benchmark::State& state) {
  static const std::string text = line_chain(2001);
  evaluate_plugin_path(state, text);
}

void BM_Measurement_Dialogs(benchmark::State& state) { evaluate_reused(state, measurement); }

void BM_Measurement_PlugInPath(benchmark::State& state) { evaluate_plugin_path(state, measurement); }

BENCHMARK(BM_LineChain2000_Dialogs);
BENCHMARK(BM_LineChain2000_PlugInPath);
BENCHMARK(BM_Measurement_Dialogs);
BENCHMARK(BM_Measurement_PlugInPath);

}  // namespace
