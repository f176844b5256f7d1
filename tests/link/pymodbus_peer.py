# A Modbus TCP device served by pymodbus on 127.0.0.1, for the link's tests:
#   pymodbus_peer.py COUNT UNIT
# holds COUNT in holding registers 4 (high word) and 5 and in input
# registers 4 and 5, answers unit UNIT only, prints "port N" once it
# listens, answers "get" on standard input with "count N" (the holding
# registers), and ends when standard input ends.
import asyncio
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer


def words(count):
    bits = count & 0xFFFFFFFF
    return [bits >> 16, bits & 0xFFFF]


async def main():
    count, unit = int(sys.argv[1]), int(sys.argv[2])
    holding = ModbusSequentialDataBlock(0, [0] * 4 + words(count) + [0] * 2)
    inputs = ModbusSequentialDataBlock(0, [0] * 4 + words(count) + [0] * 2)
    device = ModbusSlaveContext(hr=holding, ir=inputs, zero_mode=True)
    server = ModbusTcpServer(ModbusServerContext(slaves={unit: device}, single=False), address=("127.0.0.1", 0))
    serving = asyncio.create_task(server.serve_forever())
    await server.serving
    print("port", server.server.sockets[0].getsockname()[1], flush=True)
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        if line.strip() == "get":
            high, low = device.getValues(3, 4, 2)
            bits = high << 16 | low
            print("count", bits - (1 << 32) if bits >= 1 << 31 else bits, flush=True)
    serving.cancel()


asyncio.run(main())
