/*
 * Declares textOf, taking and returning an int, for core/Text.cpp to define.
 */
#pragma once
int textOf(int);
