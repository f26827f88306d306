"""The reference side of bench/realtime: the same round trips with Python's websockets library.

usage: reference_client.py URL TOKEN ROUNDS   (prints round trips per second)
"""
import asyncio
import json
import sys
import time

import websockets


async def main(url, token, rounds):
    async with websockets.connect(url, extra_headers={"Authorization": "Bearer " + token},
                                  compression=None, max_size=64 << 20) as ws:
        start = time.perf_counter()
        for n in range(1, rounds + 1):
            request_id = f"cli-{n}"
            frame = {"type": "control", "payload": {
                "jsonrpc": "2.0", "method": "session.prompt",
                "params": {"sessionId": "s1", "text": "hello"}, "id": request_id}}
            await ws.send(json.dumps(frame, separators=(",", ":")))
            while True:
                answer = json.loads(await ws.recv())
                payload = answer.get("payload") or {}
                if answer.get("type") == "control" and payload.get("id") == request_id:
                    break
        took = time.perf_counter() - start
    print(f"{rounds / took:.1f}")


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], sys.argv[2], int(sys.argv[3])))
