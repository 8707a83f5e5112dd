// P/Invoke binding of KAVRO_USBinterface, the settings library of the KAVRO
// field measuring device, for .NET and Mono hosts.
//
// The 32-bit Windows DLL uses the standard call convention for its exports
// and for the callbacks it calls, so both are declared StdCall. On x86-64
// (64-bit Windows, Linux) there is only one convention and the runtime
// ignores StdCall, so the same declarations serve every build of the
// library. A 64-bit process needs the 64-bit library, a 32-bit process the
// 32-bit one.
//
// Texts cross the boundary as 8-bit bytes. They are copied out byte for byte
// and turned into strings as Latin-1, which maps each byte to the character
// of the same number and back, so nothing is lost or converted: the runtime's
// own ANSI marshalling would decode them as UTF-8 on Mono and as the system
// code page on Windows.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Kavro
{
    [UnmanagedFunctionPointer(CallingConvention.StdCall)]
    public delegate void Int16Callback(ushort value);

    [UnmanagedFunctionPointer(CallingConvention.StdCall)]
    public delegate void Int32Callback(int value);

    // The address of a text (or of the raw record) the library owns: it must
    // be read, not freed, and read before the record changes.
    [UnmanagedFunctionPointer(CallingConvention.StdCall)]
    public delegate void TextCallback(IntPtr text);

    // The nine exports as the library declares them. Every key, line and
    // value is a NUL-terminated byte array (see KavroUSBInterface.Bytes).
    public static class NativeMethods
    {
        // Resolved as KAVRO_USBinterface.dll on Windows; on Linux Mono tries
        // libKAVRO_USBinterface.so, or follows a <dllmap> in the program's
        // .config file to libKAVRO_USBinterface.so.1.
        public const string Library = "KAVRO_USBinterface";

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern void GetData(byte[] key, TextCallback callback);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern void GetInt16Value(byte[] key, Int16Callback callback);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern void GetInt32Value(byte[] key, Int32Callback callback);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern void GetStringValue(byte[] key, TextCallback callback);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern void SetData(byte[] key, TextCallback callback);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern void SetInt16Value(byte[] key, short value);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern void SetInt32Value(byte[] key, int value);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern void SetStringValue(byte[] key, byte[] value);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall)]
        public static extern void parseSP(byte[] line, TextCallback callback);
    }

    // The exports with the callbacks folded away: each method hands back what
    // the library answered, or null when it did not answer (a key it does not
    // know). The library holds one record per process and must not be called
    // from two threads at once.
    public static class KavroUSBInterface
    {
        public const int RecordSize = 272;

        static readonly Encoding Latin1 = Encoding.GetEncoding(28591);

        // A NUL-terminated copy of text as the library reads it.
        public static byte[] Bytes(string text)
        {
            if (text == null) return null;
            byte[] bytes = new byte[Latin1.GetByteCount(text) + 1];
            Latin1.GetBytes(text, 0, text.Length, bytes, 0);
            return bytes;
        }

        static byte[] CopyText(IntPtr text)
        {
            if (text == IntPtr.Zero) return null;
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) ++length;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return bytes;
        }

        static string AsString(byte[] bytes)
        {
            return bytes == null ? null : Latin1.GetString(bytes);
        }

        // Each delegate lives in a local until after the call: the library
        // calls it before the export returns and keeps no pointer to it, and
        // GC.KeepAlive stops the collector from taking it any earlier.
        static byte[] AskText(Action<byte[], TextCallback> export, byte[] argument)
        {
            byte[] answer = null;
            TextCallback callback = text => answer = CopyText(text);
            export(argument, callback);
            GC.KeepAlive(callback);
            return answer;
        }

        public static ushort? GetInt16(string key)
        {
            ushort? answer = null;
            Int16Callback callback = value => answer = value;
            NativeMethods.GetInt16Value(Bytes(key), callback);
            GC.KeepAlive(callback);
            return answer;
        }

        // The same setting read as -32768..32767: timezone -1 comes as -1.
        public static short? GetSignedInt16(string key)
        {
            ushort? value = GetInt16(key);
            return value.HasValue ? (short?)unchecked((short)value.Value) : null;
        }

        public static int? GetInt32(string key)
        {
            int? answer = null;
            Int32Callback callback = value => answer = value;
            NativeMethods.GetInt32Value(Bytes(key), callback);
            GC.KeepAlive(callback);
            return answer;
        }

        public static byte[] GetTextBytes(string key)
        {
            return AskText(NativeMethods.GetStringValue, Bytes(key));
        }

        public static string GetText(string key)
        {
            return AsString(GetTextBytes(key));
        }

        // Takes -32768..65535: the library keeps the 16-bit pattern, and the
        // low 8 bits of it for an 8-bit setting.
        public static void SetInt16(string key, int value)
        {
            if (value < short.MinValue || value > ushort.MaxValue)
                throw new ArgumentOutOfRangeException("value", value, "does not fit in 16 bits");
            NativeMethods.SetInt16Value(Bytes(key), unchecked((short)value));
        }

        public static void SetInt32(string key, int value)
        {
            NativeMethods.SetInt32Value(Bytes(key), value);
        }

        // A text that does not fit its field leaves the field empty.
        public static void SetText(string key, byte[] value)
        {
            byte[] terminated = null;
            if (value != null)
            {
                terminated = new byte[value.Length + 1];
                Array.Copy(value, terminated, value.Length);
            }
            NativeMethods.SetStringValue(Bytes(key), terminated);
        }

        public static void SetText(string key, string value)
        {
            NativeMethods.SetStringValue(Bytes(key), Bytes(value));
        }

        // Replaces the record from a settings line: true for "OK"; false for
        // "NOK", which leaves the record as it was.
        public static bool ParseLine(byte[] line)
        {
            byte[] terminated = new byte[line.Length + 1];
            Array.Copy(line, terminated, line.Length);
            string answer = AsString(AskText(NativeMethods.parseSP, terminated));
            if (answer != "OK" && answer != "NOK")
                throw new InvalidOperationException("parseSP answered " + (answer ?? "nothing"));
            return answer == "OK";
        }

        // The settings line built from the record now, CR LF included.
        public static byte[] Store()
        {
            return AskText(NativeMethods.GetData, Bytes("store"));
        }

        // A copy of the raw 272-byte record.
        public static byte[] RawRecord()
        {
            IntPtr address = IntPtr.Zero;
            TextCallback callback = start => address = start;
            NativeMethods.GetData(Bytes("version"), callback);
            GC.KeepAlive(callback);
            if (address == IntPtr.Zero) throw new InvalidOperationException("GetData(\"version\") gave no address");
            byte[] record = new byte[RecordSize];
            Marshal.Copy(address, record, 0, RecordSize);
            return record;
        }

        // SetData's answer: "HELLO" from a library that answers at all.
        public static string Hello()
        {
            return AsString(AskText(NativeMethods.SetData, null));
        }
    }
}
