// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <utility>

// What a command of the controller did: done, or refused with the text the
// dock shows for that refusal. A caller renders it and never reads the model
// back to guess what happened.
class CommandResult {
public:
	static CommandResult done() { return CommandResult(true, QString(), {}); }
	static CommandResult refused(QString reason) { return CommandResult(false, std::move(reason), {}); }
	// Refused because these references (uuids or names) match nothing.
	static CommandResult unknownTargets(QString reason, QStringList references)
	{
		return CommandResult(false, std::move(reason), std::move(references));
	}

	bool isDone() const { return wasDone; }
	explicit operator bool() const { return wasDone; }
	const QString &reason() const { return refusal; }
	const QStringList &unknown() const { return unknownReferences; }

private:
	CommandResult(bool done, QString reason, QStringList references)
	    : wasDone(done), refusal(std::move(reason)), unknownReferences(std::move(references))
	{
	}

	bool wasDone;
	QString refusal;
	QStringList unknownReferences;
};
