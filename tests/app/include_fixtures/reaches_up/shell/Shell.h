#pragma once
class Shell {};
