#include "naming-pattern.hpp"

QString defaultNamingPattern()
{
	return QStringLiteral("{date}_{time}_{source}");
}
