SELECT status, COUNT(*) AS orders, ROUND(SUM(total), 2) AS revenue
FROM orders
WHERE `shipping.method` = 'courier'
GROUP BY status
ORDER BY revenue DESC
