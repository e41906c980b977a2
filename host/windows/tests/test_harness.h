// A small test runner for the Windows host's tests: GoogleTest has no MinGW build here, and all
// cases run in one program because starting wine costs seconds.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace harness {

// `name` is kept as a bare pointer, so it must stay valid for the whole run; TEST_CASE passes a
// string literal.
struct Case {
    const char *name;
    void (*run)();
};

std::vector<Case> &Cases();
void Fail(const char *file, int line, const std::string &what);

// A static object of this type registers a case before main runs. The list is a static local of
// Cases(), built on the first call, so it exists whichever source file registers first.
struct Registration {
    Registration(const char *name, void (*run)()) { Cases().push_back({name, run}); }
};

// Fallback for types with an operator<<. A string literal lands here and not in the std::string
// overload, as an exact match beats a conversion, so it prints without quotes or escapes.
template <typename T>
std::string Show(const T &value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string Show(const std::string &value);
std::string Show(const std::vector<std::string> &value);

// Runs the cases whose name contains `filter`; returns the number that failed.
int RunAll(const char *filter);

} // namespace harness

// Declares the function, registers it under its own name and opens its definition, so the braces
// after the macro become the body. The names are static, so two source files may use the same one.
#define TEST_CASE(name)                                                  \
    static void name();                                                  \
    static ::harness::Registration name##_registration(#name, &name);    \
    static void name()

// Reports a failure and lets the case go on. The do-while makes it one statement, so it can stand
// before an else without braces.
#define CHECK(condition)                                                 \
    do {                                                                 \
        if (!(condition))                                                \
            ::harness::Fail(__FILE__, __LINE__, "CHECK(" #condition ")"); \
    } while (0)

// Binds each operand once, so an expression with side effects is not run again when its value is
// printed.
#define CHECK_EQ(actual, expected)                                                                        \
    do {                                                                                                  \
        const auto &actual_value_ = (actual);                                                             \
        const auto &expected_value_ = (expected);                                                         \
        if (!(actual_value_ == expected_value_))                                                          \
            ::harness::Fail(__FILE__, __LINE__,                                                           \
                            std::string(#actual " is ") + ::harness::Show(actual_value_) + ", expected " + \
                                ::harness::Show(expected_value_));                                        \
    } while (0)

// Stops the case: what follows depends on it.
#define REQUIRE(condition)                                                  \
    do {                                                                    \
        if (!(condition)) {                                                 \
            ::harness::Fail(__FILE__, __LINE__, "REQUIRE(" #condition ")"); \
            return;                                                         \
        }                                                                   \
    } while (0)
