/*
 * Declares an empty class Monitor, which Monitor.cpp and Panel.cpp both include.
 */
#pragma once
class Monitor {};
