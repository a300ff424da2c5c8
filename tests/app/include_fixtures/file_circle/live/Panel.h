/*
 * Declares an empty class Panel, which Panel.cpp and Monitor.cpp both include.
 */
#pragma once
class Panel {};
