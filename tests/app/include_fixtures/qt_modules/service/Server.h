#pragma once
#include <QtNetwork/QTcpServer>
