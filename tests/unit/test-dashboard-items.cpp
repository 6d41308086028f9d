// SPDX-License-Identifier: GPL-2.0-or-later
// The order of the dashboard and the equality that decides when it changed.
#include "control/dashboard-item.hpp"

#include <QTest>

// Lets a DashboardItem be a test data column, as the equality table uses it.
Q_DECLARE_METATYPE(DashboardItem)

class TestDashboardItems : public QObject {
	Q_OBJECT

private Q_SLOTS:
	void sortsScenesFirstThenNameThenUuid();
	void equalityComparesEveryField_data();
	void equalityComparesEveryField();
	void listsAreEqualOnlyPositionByPosition();
};

void TestDashboardItems::sortsScenesFirstThenNameThenUuid()
{
	// By name this source would come before both scenes, so it lands behind them only if the scene
	// flag is compared first.
	const DashboardItem sourceA{QStringLiteral("u5"), QStringLiteral("Alpha"), QStringLiteral("Image"), false};
	const DashboardItem sceneZ{QStringLiteral("u4"), QStringLiteral("Zulu"), QStringLiteral("Scene"), true};
	const DashboardItem sceneB{QStringLiteral("u3"), QStringLiteral("Bravo"), QStringLiteral("Scene"), true};
	// Equal names fall back to the uuid, compared by code units: "U" (0x55) before "u" (0x75).
	const DashboardItem camLower{QStringLiteral("u1"), QStringLiteral("Cam"), QStringLiteral("V4L2"), false};
	const DashboardItem camUpper{QStringLiteral("U9"), QStringLiteral("Cam"), QStringLiteral("V4L2"), false};
	// The three Cam entries agree in name, type and scene flag, which leaves the uuid to decide:
	// "U9", "u1", "u2".
	const DashboardItem camSecond{QStringLiteral("u2"), QStringLiteral("Cam"), QStringLiteral("V4L2"), false};

	// The input is mixed on purpose: scenes stand between sources and the Cam entries are out of
	// uuid order, so each sort key has something to move.
	DashboardItems items{sourceA, camSecond, sceneZ, camLower, camUpper, sceneB};
	sortDashboardItems(items);
	const DashboardItems expected{sceneB, sceneZ, sourceA, camUpper, camLower, camSecond};
	// "Alpha" < "Cam" in every collation; the Cam group is ordered by uuid alone.
	QCOMPARE(items, expected);

	// The order does not depend on the input order.
	DashboardItems reversed(expected.crbegin(), expected.crend());
	// Starting from the exact reverse must give the same list, which also shows that no two of
	// these items count as equal in the order.
	sortDashboardItems(reversed);
	QCOMPARE(reversed, expected);
}

// Each row after the first changes one field of the base item, so a comparison that skips a field
// fails the row named after it.
void TestDashboardItems::equalityComparesEveryField_data()
{
	QTest::addColumn<DashboardItem>("other");
	QTest::addColumn<bool>("equal");
	const DashboardItem base{QStringLiteral("u"), QStringLiteral("n"), QStringLiteral("t"), true};
	QTest::newRow("same") << base << true;
	QTest::newRow("uuid") << DashboardItem{QStringLiteral("v"), base.name, base.typeLabel, true} << false;
	QTest::newRow("name") << DashboardItem{base.uuid, QStringLiteral("m"), base.typeLabel, true} << false;
	QTest::newRow("type") << DashboardItem{base.uuid, base.name, QStringLiteral("s"), true} << false;
	QTest::newRow("scene flag") << DashboardItem{base.uuid, base.name, base.typeLabel, false} << false;
}

void TestDashboardItems::equalityComparesEveryField()
{
	QFETCH(DashboardItem, other);
	QFETCH(bool, equal);
	// Must hold the same values as the base item in the data function; if one is edited alone, the
	// "same" row fails.
	const DashboardItem base{QStringLiteral("u"), QStringLiteral("n"), QStringLiteral("t"), true};
	QCOMPARE(base == other, equal);
	// Inequality is checked on its own, so the two operators cannot drift apart unnoticed.
	QCOMPARE(base != other, !equal);
}

void TestDashboardItems::listsAreEqualOnlyPositionByPosition()
{
	const DashboardItem a{QStringLiteral("a"), QStringLiteral("A"), QString(), false};
	const DashboardItem b{QStringLiteral("b"), QStringLiteral("B"), QString(), false};
	QVERIFY((DashboardItems{a, b}) == (DashboardItems{a, b}));
	QVERIFY((DashboardItems{a, b}) != (DashboardItems{b, a}));
	// The shorter list matches the longer one up to its end, so the length has to count as well.
	QVERIFY((DashboardItems{a}) != (DashboardItems{a, b}));
}

// Only values are compared here, so no GUI application is created.
QTEST_GUILESS_MAIN(TestDashboardItems)
#include "test-dashboard-items.moc"
