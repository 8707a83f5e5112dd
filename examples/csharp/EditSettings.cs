// A C# host of KAVRO_USBinterface: parses a device's settings line, reads
// settings, changes some, has the library rebuild the line and reads the
// rebuilt line back. It prints what it read, one "key value" a line, and
// exits non-zero when the library broke one of its promises.
//
//   mcs -out:EditSettings.exe KavroUSBInterface.cs EditSettings.cs
//   mono EditSettings.exe [LINE-FILE]
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;

using Kavro;

static class EditSettings
{
    static readonly string[] ShownKeys = { "pm_name", "year", "timezone", "ubloxbaudrate", "fftscale", "mqtt_host" };

    static readonly List<string> Broken = new List<string>();

    static void Check(string promise, bool kept)
    {
        Console.WriteLine(kept ? promise : "BROKEN: " + promise);
        if (!kept) Broken.Add(promise);
    }

    static string Read(string key)
    {
        ushort? int16 = KavroUSBInterface.GetInt16(key);
        if (int16.HasValue) return int16.Value.ToString();
        int? int32 = KavroUSBInterface.GetInt32(key);
        if (int32.HasValue) return int32.Value.ToString();
        return KavroUSBInterface.GetText(key) ?? "(no answer)";
    }

    static void Show()
    {
        foreach (string key in ShownKeys) Console.WriteLine(key + " " + Read(key));
    }

    static byte[] FirstSettingsLine(string path)
    {
        byte[] file = File.ReadAllBytes(path);
        byte[] prefix = Encoding.ASCII.GetBytes("SP#");
        int start = 0;
        while (start < file.Length)
        {
            int end = Array.IndexOf(file, (byte)'\n', start);
            end = end < 0 ? file.Length : end + 1;
            if (end - start >= prefix.Length && file.Skip(start).Take(prefix.Length).SequenceEqual(prefix))
                return file.Skip(start).Take(end - start).ToArray();
            start = end;
        }
        throw new InvalidDataException(path + " holds no line beginning with \"SP#\"");
    }

    static string Hex(byte[] bytes)
    {
        return BitConverter.ToString(bytes).Replace("-", "");
    }

    static int Main(string[] arguments)
    {
        string lineFile = arguments.Length > 0
            ? arguments[0]
            : Path.Combine(AppDomain.CurrentDomain.BaseDirectory, "device-settings.sp");
        byte[] line = FirstSettingsLine(lineFile);
        string text = Encoding.ASCII.GetString(line);
        string digits = text.Substring(3).TrimEnd('\r', '\n');

        Console.WriteLine("SetData " + (KavroUSBInterface.Hello() ?? "(no answer)"));
        Console.WriteLine("parseSP " + (KavroUSBInterface.ParseLine(line) ? "OK" : "NOK"));
        Show();

        Check("record matches line", Hex(KavroUSBInterface.RawRecord()) == digits.ToUpperInvariant());
        byte[] before = KavroUSBInterface.Store();
        Check("store matches line",
              before != null && Encoding.ASCII.GetString(before) == "SP#" + digits.ToUpperInvariant() + "\r\n");
        Check("Year (no answer)", !KavroUSBInterface.GetInt16("Year").HasValue);

        // One bad digit, at the far end of the line, must leave the record alone.
        byte[] damaged = (byte[])line.Clone();
        damaged[3 + digits.Length - 1] = (byte)'G';
        Check("parseSP NOK, record kept",
              !KavroUSBInterface.ParseLine(damaged) && KavroUSBInterface.Store().SequenceEqual(before));

        KavroUSBInterface.SetText("pm_name", Encoding.ASCII.GetBytes("KAVRO-FM-0418"));
        KavroUSBInterface.SetInt16("year", 2027);
        KavroUSBInterface.SetInt16("timezone", -1);
        KavroUSBInterface.SetInt32("ubloxbaudrate", 115200);
        KavroUSBInterface.SetInt16("fftscale", 500);
        byte[] rebuilt = KavroUSBInterface.Store();
        string rebuiltText = Encoding.ASCII.GetString(rebuilt);
        Check("rebuilt line is SP#, 544 digits, CR LF",
              rebuilt.Length == 549 && rebuiltText.StartsWith("SP#", StringComparison.Ordinal) &&
                  rebuiltText.EndsWith("\r\n", StringComparison.Ordinal));

        // Back to the device's own settings first, so what is read next can
        // only have come through the rebuilt line.
        KavroUSBInterface.ParseLine(line);
        Check("parseSP OK (rebuilt line)", KavroUSBInterface.ParseLine(rebuilt));
        Show();
        return Broken.Count == 0 ? 0 : 1;
    }
}
