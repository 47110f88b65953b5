// The page record of the list file.

#include "model/ValueStream.h"
#include "model/Webpage.h"

void TWebPage::WriteTo(TValueWriter &writer) const
{
    writer.WriteText(StartText);
    writer.WriteText(StopText);
    writer.WriteInteger(qint32(Checksum));
    writer.WriteText(Description);
    writer.WriteBoolean(Disabled);
    writer.WriteText(ErrorText);
    writer.WriteInteger(Interval);
    writer.WriteInteger(LastCheck);
    writer.WriteText(LastModified);
    writer.WriteBoolean(NoChecksum);
    writer.WriteBoolean(false); // a queued pop-up does not outlive the run
    writer.WriteBoolean(IsNew);
    writer.WriteText(URL);

    writer.WriteBoolean(ReservedFlag1);
    writer.WriteText(AltURL);
    writer.WriteBoolean(UseAltURL);
    writer.WriteString(ReservedText);
    writer.WriteInteger(ReservedNumber);
    writer.WriteBoolean(ReservedFlag2);
    for (const QByteArray &text : ReservedTexts)
        writer.WriteString(text);
    for (qint32 number : ReservedNumbers)
        writer.WriteInteger(number);
    for (bool flag : ReservedFlags)
        writer.WriteBoolean(flag);
}

void TWebPage::ReadFrom(TValueReader &reader, int formatVersion)
{
    StartText = reader.ReadText();
    StopText = reader.ReadText();
    Checksum = quint32(reader.ReadInteger());
    SetDescription(reader.ReadText());
    Disabled = reader.ReadBoolean();
    ErrorText = reader.ReadText();
    Interval = reader.ReadInteger();
    LastCheck = reader.ReadInteger();
    LastModified = reader.ReadText();
    NoChecksum = reader.ReadBoolean();
    PopupPending = reader.ReadBoolean();
    IsNew = reader.ReadBoolean();
    URL = reader.ReadText();

    if (formatVersion > 0) {
        ReservedFlag1 = reader.ReadBoolean();
        AltURL = reader.ReadText();
        UseAltURL = reader.ReadBoolean();
        ReservedText = reader.ReadString();
        ReservedNumber = reader.ReadInteger();
        ReservedFlag2 = reader.ReadBoolean();
        for (QByteArray &text : ReservedTexts)
            text = reader.ReadString();
        for (qint32 &number : ReservedNumbers)
            number = reader.ReadInteger();
        for (bool &flag : ReservedFlags)
            flag = reader.ReadBoolean();
    }
    RefreshItem();
}
