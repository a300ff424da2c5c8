#pragma once
// The outcome of work that can fail: its value, or an error that says why in words for the
// user and, where callers tell failures apart, a code (an exit status, a file error). Result<void>
// is the same for work that gives nothing back.
#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace core {

struct Error {
    QString message;
    int code = 0; // 0 when the failure has no code of its own

    explicit Error(QString message, int code = 0) : message(std::move(message)), code(code) {}
};

template <typename T> class [[nodiscard]] Result {
  public:
    Result(T value) : m_outcome(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_outcome(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_outcome.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    T& value() & { return std::get<0>(m_outcome); }
    const T& value() const& { return std::get<0>(m_outcome); }
    T&& value() && { return std::get<0>(std::move(m_outcome)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The error; only when !ok().
    const Error& error() const { return std::get<1>(m_outcome); }
    const QString& message() const { return error().message; }
    int code() const { return error().code; }

  private:
    std::variant<T, Error> m_outcome;
};

template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }

    // The error; only when !ok().
    const Error& error() const { return *m_error; }
    const QString& message() const { return m_error->message; }
    int code() const { return m_error->code; }

  private:
    std::optional<Error> m_error;
};

} // namespace core
