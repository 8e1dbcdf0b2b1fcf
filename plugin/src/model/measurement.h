// What the measuring commands and the managers share around a measurement:
// reading one back from the attributes of its block reference, unique block
// names, the drawing's memory of names used before, the new-object dialog,
// the standard notes of a type, the unit factors of the type codes and the
// small text operations on formula numbers.
#pragma once

#include "kandlg/boundary.h"
#include "kanhost/ads.h"
#include "winport/numbers.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kanplug {

// ---- One measurement read back ---------------------------------------------------

// Longest text the other fields take from their attributes (longer ones are
// cut); a name and a description are taken whole, so that the take-off
// carries them as the drawing holds them.
constexpr std::size_t kRecordTextMax = 512;
constexpr std::size_t kRecordFormulaMax = 10240;
constexpr std::size_t kRecordTypeCodeMax = 20;
constexpr std::size_t kRecordProfileMax = 511;

struct measurement_record {
    std::wstring name;         // "att_nazwa"
    std::wstring description;  // "att_opis"
    std::wstring formula;      // "att_wzor"
    std::wstring value;        // "att_wartosc"
    std::wstring type_code;    // "att_typ"
    std::wstring profile;      // "{pmr" + "att_profil" when that is not empty
    std::wstring list_name;    // "att_list"
};

// Codes of the stored attributes (tag ignoring case); 0 for any other tag,
// the displayed value "att_wartosc_wysw" included, and for no tag.
enum attribute_codes : int {
    kAttName = 1,
    kAttDescription = 2,
    kAttProfile = 3,
    kAttFormula = 4,
    kAttTypeCode = 5,
    kAttList = 6,
    kAttValue = 7,
};
int attribute_code(const resbuf* entity_data);
int attribute_code_of_tag(const wchar_t* tag);
// Copies the attribute's value (group 1) into its field; its code.
int read_measurement_attribute(const resbuf* attrib_data, measurement_record& record);
// The field of the code (as read_measurement_attribute gives it) copied;
// nothing for code 0.
void copy_measurement_field(int code, const measurement_record& from, measurement_record& to);
// Every field emptied (as a new record), the texts keeping their room.
void clear_measurement_record(measurement_record& record);
// Reads the attributes that follow the INSERT up to its SEQEND (or the
// first entity off the measurement layers). RTNORM, or RTERROR when the
// entity cannot be read, is no INSERT or has nothing after it.
int read_measurement_record(measurement_record& record, const ads_name insert);

// ---- Unique block names -----------------------------------------------------------

// True when a block reference (INSERT) of the working drawing uses the name,
// ignoring case.
bool insert_name_exists(const std::wstring& name);
// True when a block definition of that name exists, ignoring case.
bool block_definition_exists(const std::wstring& name);
// Either of the two: the name cannot be given to a new measurement.
bool block_name_taken(const std::wstring& name);

// The parts of the system time (UTC) a name is made of.
struct name_time {
    int day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};
name_time current_name_time();
// base + "%02d%02d%02d%02d%02d%d" of day, hour, minute, second, millisecond
// and the try counter.
std::wstring unique_name_candidate(const std::wstring& base, const name_time& t, int attempt);
constexpr int kUniqueNameTries = 100000;
// The first candidate (tries 0, 1, 2 ...) that no block definition or
// reference uses. When all `tries` are taken: the message "\nBłąd -
// Przekroczona liczba elementów (%d)" (translated) on the command line and
// nothing: the measurement must not go on.
std::optional<std::wstring> make_unique_name(const std::wstring& base, const name_time& t,
                                             int tries = kUniqueNameTries);
// The same with the current time; an empty text when no name is free.
std::wstring unique_block_name(const std::wstring& base);

// ---- Names used before ("Kantemor_NamesDict") --------------------------------------

constexpr const wchar_t* kNamesDictionary = L"Kantemor_NamesDict";
// "typWyliczeniowy", "typLiniowy", "typPowierzchniowy", "typObjetosciowy"
// for the quantity kinds 0 to 3 (kind taken modulo 4).
const wchar_t* names_record_name(int kind);
// 0 found, 1 created, -1 the dictionary could not be made, -2 the
// dictionary has no name, -3 the record has no name.
int open_names_record(int kind, ads_name out);
// 1 already there (ignoring case) or empty, 0 added at the end, -1 the
// names dictionary is not available.
int remember_name(const std::wstring& name, int kind);
// A new NULL-terminated table of copies of the kind's names in the order
// first used (free with free_text_table), or null when there are none.
ACHAR** names_used_before(int kind);

// ---- The new-object dialog ---------------------------------------------------------

// What a number field's whole text must be for its command: one number or
// a sum of signed numbers (winport's typed numbers: "2,5", "1 000,5",
// "1 + 0,5"), and what it must be worth.
enum class number_rule {
    none,              // no number: the field is read as its command says
    positive_number,   // one number above 0 (heights, coefficients)
    positive_sum,      // a sum above 0 (a wall's mean height, a typed length)
    sum_not_negative,  // a sum of 0 or more (one of a wall's two heights)
    positive_count,    // a whole number of 1 or more (flights, landings)
};

// One basic parameter row of the new-object dialog, kept by its command.
struct prompt_field {
    int field_kind = 0;   // 0 text, 1 decimal, 2 height or sum, 3 whole, 4 slope, 5 "x + y"
    std::wstring value;
    std::wstring label;
    std::wstring hint;
    bool has_hint = false;
    number_rule rule = number_rule::none;  // from the kind; a command may ask for another
};
// Label and value cut to 511 characters; the label as given (translate it
// before). The rule follows the kind: 1 and 4 one number above 0, 2 a sum
// above 0, 3 a count.
prompt_field make_prompt_field(const std::wstring& label, const std::wstring& value, int kind,
                               const wchar_t* hint = nullptr);
// Kind 1: the value read whole as one number (0 when it is none); other
// kinds -1.
double prompt_field_number(const prompt_field& f);
// The terms of the field's text by its rule (one term for the rules of one
// number); nothing when the text is not what the rule reads (no number,
// numbers side by side, letters, a count not whole, a result not finite).
std::optional<std::vector<winport::typed_term>> field_terms(const prompt_field& f);
// The value of the field's text by its rule, when it reads.
std::optional<double> field_number(const prompt_field& f);
// Why the field's text is refused by its rule, translated and naming the
// field; empty when it is taken.
std::wstring field_refusal(const prompt_field& f);
// Kind 1: the value becomes x with six decimals. Returns x.
double prompt_field_set_number(prompt_field& f, double x);

// Shows the dialog library's new_obj with the names used before for the
// quantity kind, the notes list (the dialog replaces it: on return *notes is
// the dialog's list, or null) and the fields (null ones stay hidden), with
// the drawing's precision. Confirmed: the name is remembered for the kind
// and the fields hold what was typed; 0. Otherwise -1 (fields unchanged).
int ask_new_object(int kind, object_node** notes, prompt_field* name, prompt_field* field2,
                   prompt_field* field3, prompt_field* field4, prompt_field* field5);

// The catalogue's standard additional parameters of the type code (free
// with del_obj_list), or null for no code or no list.
object_node* standard_notes_of_type(const std::wstring& type_code);

// ---- Unit factors of the type codes ------------------------------------------------

// Power of the drawing's unit multiplier f that the numbers of a formula of
// the type take (0, 1 or 2), and that its single value takes. A volume
// between cross sections scales its last number, the distance, as a length.
int formula_factor_power(std::wstring_view type_code);
int value_factor_power(std::wstring_view type_code);
double formula_unit_factor(std::wstring_view type_code, double multiplier);
double value_unit_factor(std::wstring_view type_code, double multiplier);
// The same for the value of the formula: a volume between cross sections
// whose distance is a length in drawing units takes one power more.
double value_unit_factor(std::wstring_view type_code, double multiplier, std::wstring_view formula);
// The formula with every unmarked number multiplied by the formula factor
// of the type and printed with ten decimals ('@' marks removed unless
// keep_marks); nothing for a multiplier of 0.
std::optional<std::wstring> scale_formula_for_type(std::wstring_view formula, double multiplier,
                                                   std::wstring_view type_code, bool keep_marks = false);
// The displayed value of a measurement: the formula ("GDZIE" rewritten,
// rescaled for the type, "pi" defined) evaluated by the formula
// interpreter: 0, or -1 (and value 0) when it cannot be evaluated.
int evaluate_formula_value(const std::wstring& formula, const std::wstring& type_code,
                           double multiplier, double& value);
// The displayed-value text of a measurement: that value printed "%.3lf",
// or empty when the formula does not evaluate (a number would be a lie).
std::wstring displayed_value_text(const std::wstring& formula, const std::wstring& type_code, double multiplier);

// ---- Formula texts ------------------------------------------------------------------

// True when bit 5 of the drawing's format flags says heights are not
// rescaled.
bool is_height_constant();
// "(formula)*(@h)" when heights are constant, else "(formula)*(h)", h with
// ten decimals.
std::wstring multiply_formula_by_height(const std::wstring& formula, double height);
// The text with '@' before the first character of every number (a digit,
// or a '.' followed by a digit) that does not continue a number or a name:
// "2.5*h1+.5" gives "@2.5*h1+@.5".
std::wstring mark_numbers_constant(std::wstring_view text);
// The signed sum of the numbers of the text, ',' read as '.': "2,5 + 3 - 1"
// gives 4.5.
double sum_of_signed_numbers(std::wstring_view text);

} // namespace kanplug
