#pragma once
// The download's texts shown to the user, by the window and by the command line alike.
namespace LoggerText {
inline constexpr const char* Recording =
    "The meter is recording data, please stop recording before loading data.";
inline constexpr const char* NoData = "There was not any data recorded in momery of meter !";
inline constexpr const char* Error = "There was error,please try again!   error code=";
} // namespace LoggerText
