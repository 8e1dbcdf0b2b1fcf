// A formula text as a user may type it or a drawing may carry it, evaluated
// as the dialog library and the plug-in do, with and without the "GDZIE"
// rewrite. Whatever the text: no crash, no hang, and the evaluator keeps its
// contract: success gives a finite value, failure leaves the caller's value
// untouched and gives a known code; the wide entry agrees with the 8-bit one.
#include "fuzz_check.h"

#include "formula/interpret.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// A value no formula gives, so that "left untouched" can be checked bit for bit.
const double kUntouched = -7.0e-300;

struct Outcome {
    bool ok;
    double value;
    VL_interp_error error;
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void check_outcome(const Outcome& o, size_t text_length)
{
    if (o.ok) {
        FUZZ_CHECK(std::isfinite(o.value));
        FUZZ_CHECK(o.error.code == interp_ok);
        return;
    }
    FUZZ_CHECK(same_bits(o.value, kUntouched));
    FUZZ_CHECK(o.error.code >= interp_syntax && o.error.code <= interp_too_deep);
    FUZZ_CHECK(o.error.code != interp_unused);
    FUZZ_CHECK(o.error.position >= -1 && o.error.position <= static_cast<std::int64_t>(text_length));
    FUZZ_CHECK(interp_error_message(o.error.code) != nullptr);
    FUZZ_CHECK(interp_error_message(o.error.code, interp_language::english) != nullptr);
}

Outcome evaluate(VL_simp_interpret& in, const char* text)
{
    Outcome o{false, kUntouched, {}};
    o.ok = in.interpret_evaluate(text, &o.value);
    o.error = in.last_error();
    check_outcome(o, std::strlen(text));
    return o;
}

Outcome evaluate_wide(VL_simp_interpret& in, const wchar_t* text)
{
    Outcome o{false, kUntouched, {}};
    o.ok = in.interpret_evaluate_wide(text, &o.value);
    o.error = in.last_error();
    check_outcome(o, std::wcslen(text));
    return o;
}

bool same_outcome(const Outcome& a, const Outcome& b)
{
    if (a.ok != b.ok) return false;
    if (a.ok) return same_bits(a.value, b.value);
    return a.error.code == b.error.code && a.error.position == b.error.position;
}

VL_simp_interpret make(interp_settings settings)
{
    return VL_simp_interpret(nullptr, settings == interp_settings::dialog_library ? "{}" : nullptr, settings);
}

bool has_where_word(const std::string& text)
{
    std::string up;
    for (char c : text) up += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return up.find("GDZIE") != std::string::npos;
}

// The bytes the code page leaves undefined do not survive the trip to wide
// characters and back.
bool round_trips_wide(const std::string& text)
{
    for (unsigned char c : text)
        if (c == 0x81 || c == 0x83 || c == 0x88 || c == 0x90 || c == 0x98) return false;
    return true;
}

std::wstring widen(const char* text)
{
    std::wstring w;
    for (const char* p = text; *p; ++p) w += formula::cp1250_to_wide(*p);
    return w;
}

std::int32_t resolve(const char* name, double* value, std::intptr_t)
{
    if (name[0] == 'r') {
        *value = 2.5;
        return 0;
    }
    return name[0] == 'x' ? 2 : 1;
}

void run_profile(interp_settings settings, const std::string& text)
{
    const char* t = text.c_str();
    VL_simp_interpret in = make(settings);
    FUZZ_CHECK(define_pi(&in) == 0);
    Outcome plain = evaluate(in, t);
    // Variables persist between evaluations of one instance: a second run
    // sees the first one's assignments, and must stand on them as well.
    evaluate(in, t);

    auto rewritten = rewrite_where_clause(t);
    FUZZ_CHECK(rewritten != nullptr);
    FUZZ_CHECK(std::strlen(rewritten.get()) <= text.size());
    if (!has_where_word(text)) FUZZ_CHECK(text == rewritten.get());
    VL_simp_interpret in2 = make(settings);
    define_pi(&in2);
    Outcome where = evaluate(in2, rewritten.get());
    if (!has_where_word(text)) FUZZ_CHECK(same_outcome(plain, where));

    if (settings == interp_settings::plug_in && round_trips_wide(text)) {
        std::wstring w = widen(t);
        VL_simp_interpret in3 = make(settings);
        define_pi(&in3);
        FUZZ_CHECK(same_outcome(plain, evaluate_wide(in3, w.c_str())));
        // The plug-in rewrites wide text; the dialog library 8-bit text.
        auto wide_rewritten = rewrite_where_clause(w.c_str());
        FUZZ_CHECK(wide_rewritten != nullptr);
        FUZZ_CHECK(widen(rewritten.get()) == wide_rewritten.get());
    }

    // The library's optional parts: name collection and a resolver.
    VL_simp_interpret in4 = make(settings);
    in4.engine().set_name_collection(true);
    evaluate(in4, t);
    FUZZ_CHECK(in4.engine().collected_name_count() >= 0);
    FUZZ_CHECK(in4.engine().collected_name_count() <= intprt_max_collected);
    for (std::int32_t i = 0; i < in4.engine().collected_name_count(); ++i)
        FUZZ_CHECK(std::strlen(in4.engine().collected_name(i)) <= static_cast<size_t>(intprt_name_length));
    VL_simp_interpret in5 = make(settings);
    in5.engine().set_resolver(resolve, 0);
    evaluate(in5, t);
}

// Texts on which the two profiles must agree: no comment braces, no bytes
// past ASCII (letters there differ), no upper-case letters (name case differs).
bool profiles_agree_on(const std::string& text)
{
    for (unsigned char c : text)
        if (c >= 128 || c == '{' || c == '}' || (c >= 'A' && c <= 'Z')) return false;
    return true;
}

void cross_check_profiles(const std::string& text)
{
    if (!profiles_agree_on(text)) return;
    VL_simp_interpret dialog = make(interp_settings::dialog_library);
    VL_simp_interpret plug_in = make(interp_settings::plug_in);
    define_pi(&dialog);
    define_pi(&plug_in);
    Outcome d = evaluate(dialog, text.c_str());
    Outcome p = evaluate(plug_in, text.c_str());
    // The dialog library is the stricter profile: what it accepts, the
    // plug-in computes the same.
    if (d.ok) FUZZ_CHECK(p.ok && same_bits(d.value, p.value));
    // And a syntax fault is one in both, where the text has no number that
    // starts with a separator (the plug-in reads ".5").
    if (!p.ok && p.error.code == interp_syntax) FUZZ_CHECK(!d.ok);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The evaluator reads zero-terminated text: what follows a zero byte is
    // never seen, so it is cut here.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    run_profile(interp_settings::dialog_library, text);
    run_profile(interp_settings::plug_in, text);
    cross_check_profiles(text);
    return 0;
}
