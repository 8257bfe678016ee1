#pragma once
// The throttle linearity test dialog, opened from the Motors page: one motor
// climbs from a start throttle in equal steps up to a maximum; after each
// step the RPM settles and a few telemetry readings are averaged. The chart
// shows the averaged RPM over throttle beside a straight reference line.

#include <QList>
#include <QStringList>
#include <QWidget>
#include <cstdint>

class TFlightCtrlIntf;
class TMemIniFile;

class TfraFCThrottleLinearity : public QWidget {
    Q_OBJECT
public:
    // One reading, or one averaged step.
    struct TTestDataRec {
        uint16_t THR = 0;
        uint32_t RPM = 0;
        bool operator==(const TTestDataRec&) const = default;
    };
    using TTestDataArray = QList<TTestDataRec>;

    // Readings of equal throttle in a row become one entry with their mean
    // RPM, rounded half to even; fewer than two readings give nothing.
    static TTestDataArray AverageTestData(const TTestDataArray& raw);
    // The export: header line, then "throttle;rpm;" per averaged step.
    static QStringList CsvLines(const TTestDataArray& data);
};

// Shows the dialog modally; 0 when it refused to open.
int ShowThrottleLinearityTest(TFlightCtrlIntf* CFIntf);
