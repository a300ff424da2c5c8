/*
 * Declares an empty class TfrmMain, included by app/Umain.cpp and live/Panel.cpp.
 */
#pragma once
class TfrmMain {};
