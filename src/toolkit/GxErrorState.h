#pragma once
// GxErrorState: how toolkit and library operations report failure.
//
// Operations return an unsigned status (non-zero = success). A failing operation records
// the original error with throwStdError(class, method, message, code) and returns 0;
// every caller that passes the failure on calls rethrowError(), which appends the
// caller's name to the error's trail. Nothing is thrown. The state is per thread.
//
// Codes: 1 bad argument or precondition, 5 broken internal condition, 6 triangle not on
// an edge, 20 failed allocation ("Allocation failed: ..."), 21 numeric failure.
#include <string>
#include <vector>

struct GxError {
    std::string className;
    std::string method;
    std::string message;
    unsigned code = 0;
    std::vector<std::string> trail;  // the functions that passed the error on, innermost first

    // "class::method: message (code N)".
    std::string toString() const;
};

class GxErrorState {
public:
    static void throwStdError(const char* className, const char* method, const char* message,
                              unsigned code);
    // Passes the last error on; the caller's function name joins the trail.
    static void rethrowError(const char* passedOnBy = __builtin_FUNCTION());
    // Shorthands for failing paths: record (or pass on) the error and return 0, as in
    // `return GxErrorState::passOn();`.
    static unsigned fail(const char* className, const char* method, const char* message,
                         unsigned code) {
        throwStdError(className, method, message, code);
        return 0;
    }
    static unsigned fail(const char* className, const char* method, const std::string& message,
                         unsigned code) {
        return fail(className, method, message.c_str(), code);
    }
    static unsigned passOn(const char* passedOnBy = __builtin_FUNCTION()) {
        rethrowError(passedOnBy);
        return 0;
    }

    static bool hasError();
    static const GxError& last();
    static void clear();
};
