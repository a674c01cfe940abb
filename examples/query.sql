SELECT category, COUNT(*) c FROM products GROUP BY category ORDER BY c DESC, category LIMIT 3
